#include "render/JpegWriter.h"

#include "render/ImageBuffer.h"
#include "media/ImageDecoding.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <jpeglib.h>
#include <jerror.h>

namespace kestrane {

namespace {

// Everything below lives in plain C records: libjpeg's error exit jumps back
// over the library's frames and ours, so no object with a destructor may be
// live between setjmp and the jump.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

[[noreturn]] void errorExit(j_common_ptr info) {
  ErrorManager* manager = reinterpret_cast<ErrorManager*>(info->err);
  std::longjmp(manager->jump, 1);
}

// Warnings and traces stay quiet; failures answer kFailed.
void outputMessage(j_common_ptr) {}

struct Block {
  Block* next;
  JOCTET data[kJpegBlockBytes];
};

struct MemoryDestination {
  jpeg_destination_mgr base;
  Block* first;
  Block* last;
  std::size_t blocks;
  std::uint8_t* result;
  std::size_t resultSize;
};

void freeBlocks(MemoryDestination* dest) {
  for (Block* block = dest->first; block != nullptr;) {
    Block* next = block->next;
    std::free(block);
    block = next;
  }
  dest->first = nullptr;
  dest->last = nullptr;
}

// A new block becomes the whole free output space.
void appendBlock(j_compress_ptr info) {
  MemoryDestination* dest = reinterpret_cast<MemoryDestination*>(info->dest);
  Block* block = static_cast<Block*>(std::malloc(sizeof(Block)));
  if (block == nullptr) ERREXIT(info, JERR_OUT_OF_MEMORY);
  block->next = nullptr;
  if (dest->last != nullptr) {
    dest->last->next = block;
  } else {
    dest->first = block;
  }
  dest->last = block;
  ++dest->blocks;
  dest->base.next_output_byte = block->data;
  dest->base.free_in_buffer = kJpegBlockBytes;
}

void initDestination(j_compress_ptr info) { appendBlock(info); }

boolean emptyOutputBuffer(j_compress_ptr info) {
  appendBlock(info);
  return TRUE;
}

// Joins the full blocks and the used part of the last one.
void termDestination(j_compress_ptr info) {
  MemoryDestination* dest = reinterpret_cast<MemoryDestination*>(info->dest);
  std::size_t total = 0;
  if (dest->blocks != 0) {
    total = (dest->blocks - 1) * kJpegBlockBytes + (kJpegBlockBytes - dest->base.free_in_buffer);
  }
  std::uint8_t* result = new (std::nothrow) std::uint8_t[total == 0 ? 1 : total];
  if (result == nullptr) ERREXIT(info, JERR_OUT_OF_MEMORY);
  std::size_t at = 0;
  for (const Block* block = dest->first; block != nullptr; block = block->next) {
    const std::size_t n = block->next != nullptr ? kJpegBlockBytes : total - at;
    std::memcpy(result + at, block->data, n);
    at += n;
  }
  freeBlocks(dest);
  dest->result = result;
  dest->resultSize = total;
}

// The compressor with its error manager and destination, on the heap: after
// the error exit's jump only objects that were not changed since setjmp in
// this frame may be read, and the pointer to this record is one of them.
struct Session {
  jpeg_compress_struct info;
  ErrorManager errors;
  MemoryDestination dest;
};

// One compression; *outResult is a new[] buffer on success.
ResultCode compressRgb(const std::uint8_t* pixels, int width, int height, int quality,
                       std::uint8_t** outResult, std::size_t* outSize, std::size_t* outBlocks) {
  Session* const session = static_cast<Session*>(std::calloc(1, sizeof(Session)));
  if (session == nullptr) return kFailed;
  jpeg_compress_struct* const info = &session->info;
  info->err = jpeg_std_error(&session->errors.base);
  session->errors.base.error_exit = errorExit;
  session->errors.base.output_message = outputMessage;
  if (setjmp(session->errors.jump) != 0) {
    freeBlocks(&session->dest);
    delete[] session->dest.result;
    *outBlocks = session->dest.blocks;
    jpeg_destroy_compress(info);
    std::free(session);
    return kFailed;
  }
  jpeg_create_compress(info);

  session->dest.base.init_destination = initDestination;
  session->dest.base.empty_output_buffer = emptyOutputBuffer;
  session->dest.base.term_destination = termDestination;
  info->dest = &session->dest.base;

  info->image_width = static_cast<JDIMENSION>(width);
  info->image_height = static_cast<JDIMENSION>(height);
  info->input_components = 3;
  info->in_color_space = JCS_RGB;
  jpeg_set_defaults(info);
  jpeg_set_quality(info, quality, TRUE);

  jpeg_start_compress(info, TRUE);
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
  while (info->next_scanline < info->image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels + info->next_scanline * rowBytes);
    jpeg_write_scanlines(info, &row, 1);
  }
  jpeg_finish_compress(info);
  info->dest = nullptr;
  jpeg_destroy_compress(info);

  *outResult = session->dest.result;
  *outSize = session->dest.resultSize;
  *outBlocks = session->dest.blocks;
  std::free(session);
  return kOk;
}

}  // namespace

int jpegQualityForLevel(int level) {
  switch (level) {
    case 0: return 100;
    case 1: return 95;
    case 3: return 75;
    default: return 85;
  }
}

ResultCode JpegWriter::EncodeToMemory(int level, std::unique_ptr<std::uint8_t[]>* outBytes,
                                      std::size_t* outCount) {
  outBytes->reset();
  *outCount = 0;
  if (mImage == nullptr) return kFailed;
  return Encode(jpegQualityForLevel(level), outBytes, outCount);
}

ResultCode JpegWriter::Encode(int quality, std::unique_ptr<std::uint8_t[]>* outBytes,
                              std::size_t* outCount) {
  outBytes->reset();
  *outCount = 0;
  mLastBlockCount = 0;
  // Rows are read as three bytes a pixel; a thinner format would be read past its end.
  if (mImage == nullptr || mImage->isEmpty() || BytesPerPixel(mImage->format()) < 3) {
    return kFailed;
  }
  std::uint8_t* result = nullptr;
  std::size_t size = 0;
  const ResultCode code = compressRgb(mImage->pixels(), mImage->width(), mImage->height(), quality,
                                      &result, &size, &mLastBlockCount);
  if (code != kOk) return code;
  outBytes->reset(result);
  *outCount = size;
  return kOk;
}

}  // namespace kestrane
