// Helpers of the console windows: terminal detection and the texts they draw.
#pragma once

#include <cstdint>
#include <string>

namespace ech31 {

// True when both standard input and standard error are terminals (someone can answer).
bool interactiveTerminal();

// The line a console message box prints: "[caption] text" (text alone without caption).
std::string formatMessageBox(const std::string& text, const std::string& caption);

// The one-line progress display: caption, the receipt line, a bar of `barWidth` cells
// filled to `value` percent (values above 100 count as 100) and the percentage line.
// Blank parts are left out.
std::string progressLine(const std::string& caption, const std::string& userText, uint8_t value,
                         const std::string& percentText, int barWidth = 20);

}  // namespace ech31
