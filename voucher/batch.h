// The batch loop with one transaction per entry, and the two progress steps
// (voucher/batch.cc).
#pragma once

namespace ech31 {

struct RunContext;

// Every entry of the selection queue, each receipt in a transaction of its own: committed,
// or rolled back and counted failed; a connection lost on the way lets the entry be tried
// once more, and a lasting cause or a stop asked for ends the batch (the summary says where
// and why). The durable group is started before the first entry and closed after the last.
void batchLoop(RunContext& ctx);
// The receipt counted: GLO.TREG (the percent of the batch's receipts counted so far) shown
// as "Generando Recibo N", and one thermometer step.
void receiptProgressStep(RunContext& ctx);
// One step of the thermometer: PROGRESS.DONE counted and, while below 100, the percent of
// TARGET shown when it changed.
void thermometerStep(RunContext& ctx);

}  // namespace ech31
