// `ech31 numbering`: each numbering against the highest number its vouchers use; `--fix`
// moves only those behind, up to that number and never down, one company when asked.
#include "tests/e2e/program_run_fixture.h"

namespace ech31::e2e {
namespace {

class NumberingCommand : public BackendTest {
 protected:
  void voucher(const std::string& company, const std::string& type, const std::string& number) {
    insert("MCP", {{"COMPANIA", company},
                   {"COMPROBANTE", type},
                   {"DOCUMENTO", number},
                   {"MCPCNS", "OTRO-" + company + type + number}});
  }
  void counter(const std::string& company, const std::string& type, int n) {
    insert("CBTN", {{"COMPANIA", company}, {"COMPROBANTE", type}, {"CONSECUTIVO", n}});
  }
  std::string counterOf(const std::string& company, const std::string& type) {
    return scalar("SELECT CONSECUTIVO FROM CBTN WHERE COMPANIA = '" + company +
                  "' AND COMPROBANTE = '" + type + "'");
  }
};

TEST_P(NumberingCommand, MovesOnlyTheNumberingsBehindUpToTheHighestNumberInUse) {
  counter("01", "CI", 3);  // behind: 5 and 9 are in use
  voucher("01", "CI", "00000005");
  voucher("01", "CI", "00000009");
  voucher("01", "CI", "NO-NUM");  // not a number of the numbering
  counter("02", "CI", 12);        // ahead of its vouchers: never moved down
  voucher("02", "CI", "00000007");
  voucher("03", "CI", "00000004");  // vouchers without a numbering yet

  RunResult shown = runProgram({"numbering", "--db", url()});
  EXPECT_EQ(shown.exitCode, 3);
  EXPECT_EQ(shown.stdoutText,
            "Compañía 01, comprobante CI: contador 3, número más alto usado 9 (3 comprobantes): "
            "atrasado, el próximo número (4) ya está usado.\n"
            "Compañía 02, comprobante CI: contador 12, número más alto usado 7 (1 comprobante): "
            "al día.\n"
            "Compañía 03, comprobante CI: contador sin crear, número más alto usado 4 (1 "
            "comprobante): atrasado, el próximo número (1) ya está usado.\n"
            "Corríjalo con: ech31 numbering --db " +
                url() + " --fix\n");
  EXPECT_EQ(counterOf("01", "CI"), "3");

  // One company at a time.
  EXPECT_EQ(runProgram({"numbering", "--db", url(), "--company", "03", "--fix"}).exitCode, 0);
  EXPECT_EQ(counterOf("03", "CI"), "4");
  EXPECT_EQ(counterOf("01", "CI"), "3");

  RunResult fixed = runProgram({"numbering", "--db", url(), "--fix"});
  EXPECT_EQ(fixed.exitCode, 0) << fixed.stderrText;
  EXPECT_EQ(counterOf("01", "CI"), "9");
  EXPECT_EQ(counterOf("02", "CI"), "12");
  EXPECT_EQ(runProgram({"numbering", "--db", url()}).exitCode, 0);
}

ECH31_E2E_BACKENDS(NumberingCommand);

}  // namespace
}  // namespace ech31::e2e
