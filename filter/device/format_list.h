// Format lists of the physical camera as the pins offer them, and the media types built from them.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <vector>

#include "format_record.h"
#include "media_type.h"

namespace tandro {

// A record from one capability of the physical pin; false when the type carries no complete
// VIDEOINFOHEADER (such a capability is not offered).
bool MakeFormatRecord(const AM_MEDIA_TYPE& mt, const VIDEO_STREAM_CONFIG_CAPS& caps, FormatRecord* out);

// The two placeholders, then the records that pass the host rule, in order: in a restricted host
// YUY2 of width 1 to 640, in every other host width above 159 and a non-zero height.
std::vector<FormatRecord> FilterForHost(const std::vector<FormatRecord>& records, bool restrictedHost);

// The VGA build's list, in every host: the two placeholders, then the YUY2 records of width 1 to
// 640, in order.
std::vector<FormatRecord> FilterForVga(const std::vector<FormatRecord>& records);

// The two placeholders of the capture list, then its MJPG records; empty for an empty list.
std::vector<FormatRecord> StillFormatsFrom(const std::vector<FormatRecord>& captureFormats);

// Index of the first record with that size and compression, or -1.
int FindRecord(const std::vector<FormatRecord>& list, LONG width, LONG height, DWORD compression);
// Index of the first record with that size, or -1.
int FindRecordBySize(const std::vector<FormatRecord>& list, LONG width, LONG height);

// The pins' type for a record: VIDEOINFOHEADER of the record's size, bit count and compression
// with the DIB image size, the record's frame interval, fixed-size samples.
HRESULT BuildRecordType(const FormatRecord& record, qel::dshow::MediaType* out);

// The image size of a record's frames: the DIB size of its width, height and bit count.
DWORD RecordImageSize(const FormatRecord& record);
// Gives a type of one of the list's formats (size and compression) that format's bit count and
// image size, and its sample size: an application may reuse a type and change only its size,
// leaving a stale or zero image size. The record's index, -1 when the list has no such format, or
// kSubtypeMismatch when the type's subtype is not the format's (a type whose subtype and
// compression disagree could never stream: the camera runs the format's subtype, and every frame
// would fail the pin's check); the type is then left as it was.
inline constexpr int kSubtypeMismatch = -2;
int NormaliseToRecord(const std::vector<FormatRecord>& list, qel::dshow::MediaType* mt);
// What a caller answers for NormaliseToRecord's failures: VFW_E_INVALIDMEDIATYPE for a subtype
// that disagrees with the compression, E_INVALIDARG for a format not in the list.
HRESULT NormaliseFailure(int result);

// GetStreamCaps of a pin over its list. Checks the arguments and the index before anything is
// allocated: E_POINTER for null pointers, E_INVALIDARG for a negative index, S_FALSE with *type
// null past the end of the list or when the current type has no format block. Indexes 0 and 1
// are raised by 2. On S_OK the caller owns *type (free it with DeleteMediaType).
HRESULT StreamCapsFromList(const std::vector<FormatRecord>& list, const AM_MEDIA_TYPE& current,
                           int index, AM_MEDIA_TYPE** type, BYTE* caps);

// Whether a type names a complete VIDEOINFOHEADER (format type, size and pointer).
bool HasVideoInfo(const AM_MEDIA_TYPE& mt);

}  // namespace tandro
