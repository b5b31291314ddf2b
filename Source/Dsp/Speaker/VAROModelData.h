#pragma once

// The two speaker networks as model documents (UTF-8 JSON text), written by
// tools/speaker_model_fit. The sizes are the text lengths, without the zero byte that follows.
namespace VAROModelData
{
// Intense mode.
extern const char* const temp_binary_data_0;
extern const int temp_binary_data_0Size;
// Normal mode.
extern const char* const temp_binary_data_1;
extern const int temp_binary_data_1Size;
} // namespace VAROModelData
