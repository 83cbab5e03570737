// Which failures of the database outlast their receipt (the batch stops) and which fail the
// receipt alone, on both backends' codes.
#include "host/dictionary/failure_reach.h"

#include <gtest/gtest.h>

namespace ech31 {
namespace {

// Drives three functions over one table of statuses: failureReach says whether the batch can go
// on, connectionLost whether the connection itself is gone, and lastingCauseText gives a text for
// lasting causes only. The state decides more than the code does: kDatabaseError is lasting with
// 53100 but passing with 40001 or with no state.
TEST(FailureReach, LastingCausesStopTheBatchPassingOnesFailTheReceipt) {
  struct Case {
    int code;
    const char* state;
    FailureReach reach;
    bool lost;
  };
  // Lasting and lost are separate answers. 57P01 and 08006 end a connection that existed; 08001
  // means none could be established, so it is lasting with nothing lost.
  const Case cases[] = {
      {kDatabaseError, "SQLITE_FULL", FailureReach::kLasting, false},
      {kDatabaseError, "SQLITE_READONLY", FailureReach::kLasting, false},
      {kDatabaseError, "SQLITE_IOERR", FailureReach::kLasting, false},
      {kBusy, "SQLITE_BUSY", FailureReach::kThisReceipt, false},
      {kDuplicateKey, "SQLITE_CONSTRAINT", FailureReach::kThisReceipt, false},
      {kDatabaseError, "53100", FailureReach::kLasting, false},
      {kDatabaseError, "53300", FailureReach::kLasting, false},
      {kDatabaseError, "53000", FailureReach::kLasting, false},
      {kDatabaseError, "25006", FailureReach::kLasting, false},
      {kDatabaseError, "57P01", FailureReach::kLasting, true},
      {kDatabaseError, "08006", FailureReach::kLasting, true},
      {kDatabaseError, "08001", FailureReach::kLasting, false},
      {kBusy, "40P01", FailureReach::kThisReceipt, false},
      {kDatabaseError, "40001", FailureReach::kThisReceipt, false},
      {kBusy, "55P03", FailureReach::kThisReceipt, false},
      {kBusy, "57014", FailureReach::kThisReceipt, false},
      {kDuplicateKey, "23505", FailureReach::kThisReceipt, false},
      {kBadStatement, "42P01", FailureReach::kThisReceipt, false},
      {kDatabaseError, "", FailureReach::kThisReceipt, false},
  };
  for (const Case& c : cases) {
    Status s{c.code, "motivo"};
    s.state = c.state;
    EXPECT_EQ(failureReach(s), c.reach) << c.state;
    EXPECT_EQ(connectionLost(s), c.lost) << c.state;
    // The text must be empty exactly when the failure is the receipt's alone, so its presence
    // agrees with the reach.
    EXPECT_EQ(lastingCauseText(s).empty(), c.reach == FailureReach::kThisReceipt) << c.state;
  }
  // A success is never a failure of any reach, whatever code it carries.
  Status ok;
  // A default Status is a success; the state left in it must not count.
  ok.state = "SQLITE_FULL";
  EXPECT_EQ(failureReach(ok), FailureReach::kThisReceipt);
}

}  // namespace
}  // namespace ech31
