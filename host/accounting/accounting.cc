/*
 * Puts the free functions of the accounting namespace behind the abstract interface. Each override
 * forwards to one function and the object holds no state: what is shared travels in `Dictionary`
 * or in the thread's posted-receipt slot. The lock table sits beside it because it must follow
 * what those functions read and write.
 */
#include "host/accounting/accounting.h"

#include "host/accounting/service_support.h"

namespace ech31 {
namespace {

class AccountingLibrary : public Accounting {
 public:
  uint8_t CONT_CIG(Dictionary& dict, Queue<QCIGEntry>& qcig, Queue<QMCHEntry>& qmch,
                   DtoGroup& dto) override {
    return accounting::postReceipt(dict, qcig, qmch, dto);
  }
  uint8_t CREAR_MBC(Dictionary& dict, std::string_view, uint8_t) override {
    return accounting::createBankMovement(dict);
  }
  std::string FNSQLFMT(std::string_view text) override { return sqlLiteral(text); }
  std::string LEERVSV(Dictionary& dict, std::string_view key, uint8_t,
                      std::optional<std::string_view> description,
                      std::optional<std::string_view> valueType,
                      std::optional<std::string_view> defaultValue) override {
    return accounting::readSystemVariable(dict, key, description, valueType, defaultValue);
  }
  std::string MONTOESC(double amount, std::optional<std::string_view>) override {
    return amountInWords(amount);
  }
};

}  // namespace

std::unique_ptr<Accounting> makeAccounting() {
  return std::make_unique<AccountingLibrary>();
}

RowLocks accountingRowLocks() {
  // The groups are told apart by position, in the order the header explains them, so moving a file
  // to other braces changes how its rows are locked.
  return {{FileId::FCT},
          {FileId::CBT},
          {FileId::MCP, FileId::MCH, FileId::MBC, FileId::MBCD},
          {FileId::CBTN, FileId::SAC, FileId::SBC}};
}

}  // namespace ech31
