// ECH31: generates and prints the cash receipt vouchers of the receipts in the selection
// queue. No parameters, no result: the outcome is threadGlobals().GlobalResponse (1 the run
// completed, 2 refused, abandoned or nothing to do). Runs wholly on the calling thread; two
// threads may call it at once, each with its own dictionary and text file.
#pragma once

extern "C" void ECH31();
