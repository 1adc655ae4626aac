#pragma once

#include <string>

namespace kivo {

// What a picture file holds, by its content (the name's extension proves nothing): a file
// that does not decode as a whole is no picture.
enum class PictureKind { None, Png, Jpeg, Gif };

// The kind of the picture in `path`; None for a missing file, a folder or anything that does
// not decode. Any thread (it decodes without widgets).
PictureKind ReadPictureKind(const std::string& path);

// False for a PNG file (by its signature) in which a chunk claims more bytes than the file
// holds after it: a file cut off or damaged, whose decoder would first reserve memory for the
// claimed size (up to 2 GiB from a few hundred bytes). True for every other file, and for a
// PNG whose chunks all fit. Reads only the chunk headers. Any thread.
bool PngChunksFit(const std::string& path);

} // namespace kivo
