// The README's pictures and the AppStream screenshots: the same pictures, each with its words,
// each one refreshed by `./kivo shots --docs`, each file there at the size the metainfo says.
#include "support/TempEnv.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kivo {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = KIVO_SOURCE_DIR;

std::pair<int, int> PngSize(const fs::path& file) {
    const std::string bytes = test::ReadFile(file);
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0)
        return {0, 0};
    auto be32 = [&](size_t at) {
        int value = 0;
        for (size_t i = at; i < at + 4; ++i)
            value = value << 8 | static_cast<unsigned char>(bytes[i]);
        return value;
    };
    return {be32(16), be32(20)};
}

struct ReadmePicture {
    std::string file;  // below docs/
    std::string words; // the line under it ("" for the picture at the top)
};

// The pictures the README shows from docs/, in order, with the line under each.
std::vector<ReadmePicture> ReadmePictures() {
    const std::string readme = test::ReadFile(kSource / "README.md");
    const std::string link = "](docs/", lineBreak = "<br>";
    std::vector<ReadmePicture> pictures;
    for (size_t at = readme.find(link); at != std::string::npos; at = readme.find(link, at + 1)) {
        const size_t start = at + link.size(), end = readme.find(')', start);
        if (end == std::string::npos)
            break;
        ReadmePicture picture{readme.substr(start, end - start), ""};
        if (picture.file.size() < 4 || picture.file.compare(picture.file.size() - 4, 4, ".png") != 0)
            continue;
        if (readme.compare(end + 1, lineBreak.size(), lineBreak) == 0) {
            const size_t words = end + 1 + lineBreak.size();
            picture.words = readme.substr(words, readme.find_first_of("|\n", words) - words);
        }
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

TEST(Gallery, TheReadmeAndTheAppStreamScreenshotsShowTheSamePicturesWithWords) {
    const std::vector<ReadmePicture> readme = ReadmePictures();
    ASSERT_FALSE(readme.empty());
    // Every picture in the table says what a user does there; the one on top is the window.
    for (size_t i = 1; i < readme.size(); ++i) {
        SCOPED_TRACE(readme[i].file);
        EXPECT_GE(readme[i].words.size(), 20u) << "one line under the picture";
    }

    pugi::xml_document metainfo;
    ASSERT_TRUE(metainfo.load_file((kSource / "data/desktop/com.example.kivo.hub.metainfo.xml").c_str()));
    std::vector<std::string> listed;
    int defaults = 0;
    for (const pugi::xml_node shot :
         metainfo.child("component").child("screenshots").children("screenshot")) {
        const std::string url = shot.child("image").text().as_string();
        const std::string file = url.substr(url.rfind('/') + 1);
        SCOPED_TRACE(file);
        listed.push_back(file);
        defaults += std::string(shot.attribute("type").as_string()) == "default";
        EXPECT_EQ(url.rfind("https://", 0), 0u);
        EXPECT_FALSE(std::string(shot.child("caption").text().as_string()).empty());
        const auto size = PngSize(kSource / "docs" / file);
        EXPECT_EQ(size.first, shot.child("image").attribute("width").as_int());
        EXPECT_EQ(size.second, shot.child("image").attribute("height").as_int());
    }
    EXPECT_EQ(defaults, 1);
    std::vector<std::string> shown;
    for (const ReadmePicture& picture : readme)
        shown.push_back(picture.file);
    EXPECT_EQ(listed, shown);
}

TEST(Gallery, EveryPictureIsRedrawnByTheShotsCommandAndStaysSmall) {
    const std::string script = test::ReadFile(kSource / "kivo");
    for (const ReadmePicture& picture : ReadmePictures()) {
        SCOPED_TRACE(picture.file);
        EXPECT_NE(script.find("\"$ROOT/docs/" + picture.file + "\""), std::string::npos)
            << "./kivo shots --docs leaves it as it is";
        const fs::path file = kSource / "docs" / picture.file;
        ASSERT_TRUE(fs::is_regular_file(file));
        EXPECT_NE(PngSize(file).first, 0) << "a PNG";
        EXPECT_LT(fs::file_size(file), 300u * 1024u);
    }
}

} // namespace
} // namespace kivo
