-- A detail row of value zero beside a paid one, and accented names of the payer, its bank
-- and in the observations.
UPDATE CIGD SET VALOR = 0 WHERE CNSCIG = 'RC-000001' AND CNSFCT = 'FCT-0000002';
UPDATE CIG SET VALOR = 3770400,
  OBSERVACIONES = 'Abono de cero a la factura FV-0000002 según el señor Núñez Peñaloza.'
  WHERE CNSCIG = 'RC-000001';
UPDATE PRO SET RAZONSOCIAL = 'Ñandú & Güemes Óptica Compañía Ltda.'
  WHERE IDTERCERO = (SELECT IDTERCERO FROM CIG WHERE CNSCIG = 'RC-000001');
UPDATE BCO SET DESCRIPCION = 'Banco Agrícola de Ibagué'
  WHERE BANCO = (SELECT BANCOT FROM CIGD WHERE CNSCIG = 'RC-000001' AND CNSFCT = 'FCT-0000001');
