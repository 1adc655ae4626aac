#pragma once

#include <string>

namespace kivo {

// What a picture file holds, by its content (the name's extension proves nothing): a file
// that does not decode as a whole is no picture.
enum class PictureKind { None, Png, Jpeg, Gif };

// The kind of the picture in `path`; None for a missing file, a folder or anything that does
// not decode. Any thread (it decodes without widgets).
PictureKind ReadPictureKind(const std::string& path);

} // namespace kivo
