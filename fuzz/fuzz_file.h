// Scratch files for the fuzz targets whose code under test reads a path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// A folder of this process's own, ending in '/', on tmpfs (/dev/shm) when
// there is one so that every input costs no disk writes. Made on first use
// and removed when the process exits normally.
const std::string& ScratchFolder();

// Replaces the file at `path` with exactly `size` bytes; aborts on failure,
// since a harness that cannot write its input would test nothing.
void PutFile(const std::string& path, const std::uint8_t* data, std::size_t size);

}  // namespace fuzz
