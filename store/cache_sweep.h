/* SPDX-License-Identifier: MIT */
// store/cache_sweep.h: keeps the private cache directory bounded.
//
// The directory (platform_cache_dir) holds the caches of text word lists
// (store/text_dict.h, "tavu-XXXXXXXX.xdb") and the images of dictionaries
// loaded into memory (store/dict_image.h, "tavu-XXXXXXXXXXXXXXXX.img").
// After a load has written one of them, the directory is swept:
//   - a temporary file of a writer ("NAME.PID-...") whose process is gone,
//     or older than an hour, is removed;
//   - an image or cache whose file (the XDB or the list at the path it
//     records) is gone or is no longer in the state it records, or that
//     this build could not use (another version or fingerprint), is
//     removed;
//   - then, while the images and caches left take more than the limit,
//     the one used least lately (by its time, which a use sets) goes.
// Only files of these names are touched. Where the system cannot list a
// directory (Windows, where no image is written) nothing is swept.
#ifndef TAVU_STORE_CACHE_SWEEP_H_
#define TAVU_STORE_CACHE_SWEEP_H_

#include <cstdint>

namespace tavu {

// The environment variable that sets the limit, in megabytes (a decimal
// number; 0: no image or cache is kept beyond the one just written), and
// its default.
constexpr char CACHE_LIMIT_ENV[] = "TAVU_CACHE_MAX_MB";
constexpr uint64_t CACHE_DEFAULT_LIMIT_MB = 512;

// A temporary file older than this is left over whatever its process.
constexpr int64_t CACHE_STALE_TEMP_SECONDS = 3600;

// The limit in bytes: CACHE_LIMIT_ENV when it holds a decimal number of
// megabytes, else CACHE_DEFAULT_LIMIT_MB.
uint64_t cache_limit_bytes();

// Sweeps the cache directory as above; keep (a full path, or null) is the
// file just written, never removed by the limit.
void cache_sweep(const char* keep);

}  // namespace tavu

#endif  // TAVU_STORE_CACHE_SWEEP_H_
