// MJPEG decoder for the camera's baseline frames: three components, the example Huffman tables of
// T.81 Annex K (DHT segments in the stream are skipped), quantisation tables from DQT segments.
// The state is one plain object that allocates nothing; its owner embeds it and serialises its use.
#pragma once

#include <cstddef>
#include <cstdint>

// Error codes kept in JpegDecoder::error (0 when none). Entry points report only 0 or 1.
enum : int32_t {
  kJpegErrorDqtLength = -203,         // DQT length below 2
  kJpegErrorDqtTable = -204,          // DQT table number 2 or more
  kJpegErrorPrecision = -205,         // frame precision not 8
  kJpegErrorHeight = -206,            // frame height 0 or above 1944
  kJpegErrorWidth = -207,             // frame width 0 or above 2592
  kJpegErrorFrameLength = -209,       // frame header length not 17
  kJpegErrorSegmentLength = -210,     // a segment length below 2
  kJpegErrorDriLength = -211,         // DRI length not 4
  kJpegErrorScanLength = -212,        // scan header length not 2 * Ns + 6, or Ns not 1 to 3
  kJpegErrorScanComponent = -213,     // scan component identifier not among the frame's
  kJpegErrorComponentCount = -214,    // frame component count not 3
  kJpegErrorArithmetic = -215,        // DAC marker or SOF9
  kJpegErrorMarker = -216,            // TEM, JPG or RSTn in the headers; no scan where one must start
  kJpegErrorNoSoi = -217,             // no SOI in the first 513 bytes, or an SOI not followed by 0xFF
  kJpegErrorFrameType = -218,         // frame marker other than SOF0 and SOF1
  kJpegErrorDqtShort = -219,          // DQT segment shorter than its tables
  kJpegErrorDecodeComponents = -225,  // frame component count not 3 when decoding begins
  kJpegErrorSampling = -226,          // sampling factors not supported
  kJpegErrorAcRun = -227,             // AC run beyond coefficient 63
  kJpegErrorRestart = -228,           // restart marker missing or out of sequence
  kJpegErrorRowBlocks = -229,         // more than kJpegMaxRowBlocks blocks in an MCU row
  kJpegErrorDataEnd = -230,           // the frame's data ends inside a segment or a marker search
  kJpegErrorQuantSelector = -231,     // frame component quantisation selector above 1
  kJpegErrorHuffmanSelector = -232,   // scan component DC or AC selector above 1
  kJpegErrorScanLayout = -233,        // scan does not hold the frame's three components in order
};

constexpr int32_t kJpegMaxWidth = 2592;
constexpr int32_t kJpegMaxHeight = 1944;
constexpr int32_t kJpegMaxRowBlocks = 1953;
constexpr int32_t kJpegMaxMcuBlocks = 10;
constexpr int32_t kJpegLineBufferBytes = 10376;
constexpr int32_t kJpegOutputYuy2 = 2;
constexpr int32_t kJpegLookupBits = 11;
constexpr int32_t kJpegFastEndOfBlock = 1 << 15;
constexpr int32_t kJpegFastLeave = 64;

// One Huffman decoding table: a first-level lookup on the next kJpegLookupBits bits, the same with
// the value decoded, and canonical limits for the longer codes.
struct JpegHuffmanTable {
  uint16_t lookup[1 << kJpegLookupBits];  // (code length << 8) | symbol; 0 = code is longer
  // Codes whose value bits fit the lookup too: value << 16 | run (AC) << 8 | code + value bits.
  // DC: 0 = none. AC: the others have a run of kJpegFastLeave, end of block also the flag
  // kJpegFastEndOfBlock and its code length. The low byte holds nothing but the bit count (below
  // 64), so a shift can take the entry as it is.
  int32_t fast[1 << kJpegLookupBits];
  int32_t maxCode[18];                    // largest code of each length, -1 when none
  int32_t valueOffset[18];                // index of a code's symbol = code + valueOffset[length]
  uint8_t codeLength[256];                // per symbol
  uint8_t values[256];
};

struct JpegDecoder {
  int16_t quantTables[2][64];  // zigzag order
  int32_t quality;             // owners set 0 before JpegDecoderInit (the quality-65 tables)
  uint8_t sampleBlocks[kJpegMaxRowBlocks][64];  // inverse-transform output of one MCU row
  JpegHuffmanTable huffmanTables[4];            // DC 0, AC 0, DC 1, AC 1
  uint8_t lineA[kJpegLineBufferBytes];
  uint8_t lineB[kJpegLineBufferBytes];
  int32_t outputFormat;  // owners set kJpegOutputYuy2

  // Frame components.
  int32_t componentH[3];
  int32_t componentV[3];
  int32_t componentQuant[3];
  int32_t componentId[3];
  int32_t blocksPerLine[3];
  int32_t blocksPerColumn[3];
  // Scan components.
  int32_t scanComponents[3];
  int32_t dcSelector[3];
  int32_t acSelector[3];
  int32_t mcuBlockMap[kJpegMaxMcuBlocks];

  int32_t progressive;
  int32_t width;
  int32_t height;
  int32_t error;
  int32_t samplingType;  // 1: 4:4:4, 2: 4:2:2, 3: 4:4:0, 4: 4:2:0
  int32_t frameComponentCount;
  int32_t scanComponentCount;
  int32_t spectralStart;
  int32_t spectralEnd;
  int32_t approxLow;
  int32_t approxHigh;

  int32_t mcuWidth;
  int32_t mcuHeight;
  int32_t scanBlocksPerMcu;
  int32_t blocksPerMcuRow;
  int32_t scanMcusPerRow;
  int32_t mcusPerColumn;
  int32_t linesLeft;
  int32_t rowLinesLeft;
  int32_t bytesPerLine;
  int32_t bytesPerPixel;

  int32_t restartInterval;  // 0 = none
  int32_t mcusToRestart;
  int32_t nextRestart;      // 0 to 7
  int32_t frameMcusPerRow;
  int32_t frameBlocksPerMcu;

  uint32_t dcPrediction[3];  // wraps on hostile data, as the 16-bit products do

  // Entropy bit reader (most significant bit first) and the bounded input.
  uint64_t bitBuffer;
  int32_t bitsLeft;
  uint8_t readerStopped;  // a marker or the data end was reached: 1-bits from here on
  const uint8_t* input;
  const uint8_t* inputEnd;

  const uint8_t* huffmanSpecs[8];  // code counts DC 0, DC 1, AC 0, AC 1, then their symbols
  const int16_t* quantPointers[2];
  const JpegHuffmanTable* huffmanPointers[4];  // DC 0, DC 1, AC 0, AC 1
  uint8_t decodingStarted;
};

// Builds the Huffman tables and loads the built-in quantisation tables for decoder->quality.
void JpegDecoderInit(JpegDecoder* decoder);

// Clears the state and sets up a decoder for YUY2 output with the built-in tables (quality 0), as
// every owner of a decoder in this system does.
void JpegDecoderInitYuy2(JpegDecoder* decoder);

// Reads the headers of a frame up to and including its frame header and compares the size:
// 0 when the frame is accepted, 1 when it is refused. Never reads past frame + length.
int32_t JpegCheckHeader(const uint8_t* frame, size_t length, JpegDecoder* decoder,
                        const int32_t* width, const int32_t* height);

// After the frame header: 0 when the frame is ready for line output (also when it already was),
// -1 on failure.
int32_t JpegBeginDecoding(JpegDecoder* decoder);

// 0 with the next YUY2 line (inside the decoder) and its length; 1 when every line was handed out;
// -1 when the error code is set or decoding has not begun; -227 when an MCU row failed.
int32_t JpegDecodeRow(JpegDecoder* decoder, const uint8_t** line, int32_t* bytes);

// Decodes a whole frame into width * height * 2 bytes of YUY2: 0 when done, 1 otherwise.
int32_t JpegDecodeFrame(const uint8_t* frame, size_t length, JpegDecoder* decoder,
                        uint8_t* destination, const int32_t* width, const int32_t* height);
