// Where snapshots go: <My Pictures>\<yyyymmdd>\Snapshot<nnnnnn>.<ext>, numbered by one counter for
// preview snapshots and one for stills, both 0 at library load. A number whose file exists is
// skipped, so no snapshot ever replaces a file.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace qel::utility {

enum class SnapshotCounter { kPreview, kStill };

// The date folder name for a local time: the date of that time plus 10 seconds, "%04d%02d%02d",
// so the day turns over 10 seconds before local midnight.
std::wstring DateFolderNameAt(const SYSTEMTIME& localTime);
// DateFolderNameAt the local time of the library's clock.
std::wstring DateFolderName();

// The clock behind DateFolderName; null restores GetLocalTime. For tests.
using LocalTimeSource = void (*)(SYSTEMTIME* localTime);
void SetLocalTimeSource(LocalTimeSource source);

// The counters' next numbers, and setting them (tests; a fresh load starts both at 0).
int32_t NextSnapshotNumber(SnapshotCounter counter);
void SetNextSnapshotNumber(SnapshotCounter counter, int32_t number);

// The day's folder under My Pictures, created (one level) when it is missing. 0 with *folder set,
// or a negative SaveImageResult (no pictures folder, too long, cannot be created).
int32_t PrepareSnapshotFolder(std::wstring* folder);

// Writes the bytes as the next free Snapshot<nnnnnn>.<extension> of the day's folder, taking
// numbers from the counter until a name is free. *fileName gets the name only when the file was
// written. 0 or a negative SaveImageResult.
int32_t WriteNumberedSnapshot(SnapshotCounter counter, const wchar_t* extension, const void* bytes,
                              size_t length, std::wstring* fileName);

// Encodes the picture (see EncodeFrameImage) and writes it with WriteNumberedSnapshot under the
// format's extension.
int32_t SaveNumberedSnapshot(SnapshotCounter counter, int32_t upscaleType, const void* bitmap,
                             int32_t width, int32_t height, int32_t format, int32_t is32Bit,
                             std::wstring* fileName);

}  // namespace qel::utility
