#pragma once

#include "core/text.h"

namespace zorva {

// The client's number conversions. TextToInt and TextToFloat read the first
// 255 bytes and answer 0 for text that holds no number; TextToInt saturates
// at INT_MIN and INT_MAX.
Text IntToText(int value);
int TextToInt(const Text& text);
float TextToFloat(const Text& text);

}  // namespace zorva
