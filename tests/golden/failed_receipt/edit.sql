-- The second receipt names a payer that does not exist: it fails, is rolled back whole and
-- its voucher is not printed; the first and the third are generated.
UPDATE CIG SET IDTERCERO = 'P-FALTA' WHERE CNSCIG = 'RC-000002';
