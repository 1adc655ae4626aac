#include "catalog/Catalogue.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <pugixml.hpp>

namespace kivo {

namespace {

int ParseNumber(const std::string& text, int base) {
    const char* begin = text.c_str();
    while (*begin == ' ' || *begin == '\t')
        ++begin;
    if (*begin == '\0')
        return 0;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(begin, &end, base); // base 16 accepts an optional 0x
    if (end == begin || errno == ERANGE || value > INT_MAX || value < INT_MIN)
        return 0;
    return static_cast<int>(value);
}

std::string Attr(const pugi::xml_node& node, const char* name) {
    return node.attribute(name).as_string("");
}

std::string PicturePath(const std::string& programFolder, const std::string& file) {
    std::string folder = programFolder;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder + "device/" + file;
}

ScreenKind ParseScreen(const std::string& text) {
    if (text == "matrix")
        return ScreenKind::Matrix;
    if (text == "lcd")
        return ScreenKind::Lcd;
    return ScreenKind::None;
}

KeyboardRecord ReadKeyboard(const pugi::xml_node& node, const std::string& programFolder) {
    KeyboardRecord record;
    record.name = Attr(node, "name");
    record.modelId = ParseDecimal(Attr(node, "device_type"));
    record.layoutName = Attr(node, "device_info");
    record.connectedPicture = PicturePath(programFolder, Attr(node, "img_connected"));
    record.disconnectedPicture = PicturePath(programFolder, Attr(node, "img_disconnected"));
    record.musicLight = Attr(node, "music_light") == "1";
    record.screen = ParseScreen(Attr(node, "screen"));
    record.modelFolder = Attr(node, "model_folder");
    if (record.modelFolder.empty())
        record.modelFolder = std::to_string(record.modelId);
    return record;
}

void ApplyMode(const pugi::xml_node& node, KeyboardRecord& record) {
    record.link = ParseDecimal(Attr(node, "value"));
    record.description = Attr(node, "desc");
    record.vendorId = ParseHex(Attr(node, "vid"));
    record.productId = ParseHex(Attr(node, "pid"));
    record.name = Attr(node, "product_name");
    record.interfacePattern = Attr(node, "hid_interface");
}

} // namespace

int ParseDecimal(const std::string& text) {
    return ParseNumber(text, 10);
}
int ParseHex(const std::string& text) {
    return ParseNumber(text, 16);
}

const KeyboardRecord* Catalogue::FindKeyboard(int modelId) const {
    for (const auto& keyboard : keyboards)
        if (keyboard.modelId == modelId)
            return &keyboard;
    return nullptr;
}

bool LoadCatalogue(const std::string& path, const std::string& programFolder, Catalogue& out,
                   std::string* error) {
    out = Catalogue{};
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_file(path.c_str());
    if (!parsed) {
        if (error)
            *error = "Cannot read \"" + path + "\": " + parsed.description() + " at offset " +
                     std::to_string(parsed.offset) + ".";
        return false;
    }
    const pugi::xml_node config = document.child("config");

    for (pugi::xml_node node : config.child("device.info").children("keyboard")) {
        KeyboardRecord keyboard = ReadKeyboard(node, programFolder);
        out.keyboards.push_back(keyboard);
        // Modes reuse one record, so each mode sets its own fields anew over the keyboard's.
        KeyboardRecord mode = keyboard;
        for (pugi::xml_node modeNode : node.children("mode")) {
            ApplyMode(modeNode, mode);
            out.modes.push_back(mode);
        }
    }

    if (pugi::xml_node languages = config.child("language.info")) {
        out.hasLanguageInfo = true;
        out.defaultLanguage = ParseDecimal(Attr(languages, "default_lan"));
        for (pugi::xml_node lan : languages.children("lan"))
            out.languages[ParseDecimal(Attr(lan, "value"))] = true;
    }

    if (pugi::xml_node software = config.child("software")) {
        SoftwareInfo& info = out.software;
        info.present = true;
        info.name = Attr(software, "name");
        info.version = Attr(software, "version");
        info.website = Attr(software.child("website"), "url");
        info.feedback = Attr(software.child("feedback"), "url");
        info.faqs = Attr(software.child("faqs"), "url");
        info.store = Attr(software.child("store"), "url");
        info.upgrade = Attr(software.child("upgrade"), "url");
    }
    return true;
}

} // namespace kivo
