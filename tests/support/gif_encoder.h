#pragma once

// The tests' GIF writer, under the names the tests use.

#include "gif_files/gif_writer.h"

namespace tarvalis::test {

using Bytes = giffiles::Bytes;
using giffiles::CodeStream;
using giffiles::ControlBlock;
using giffiles::GifBuilder;
using giffiles::GifCode;
using giffiles::GifTableSizeField;
using giffiles::LzwCodes;
using giffiles::LzwOptions;
using giffiles::PackCodes;
using Palette = giffiles::Palette;
using giffiles::SubBlocks;

}  // namespace tarvalis::test
