/*
 * Turns the picture an open program offers into a PNG that fits 32 by 32 pixels: raw window pixels
 * win, a theme icon name is the second choice, and an empty string reports that neither worked or
 * saving failed.
 */
#include "ui/toolkit/ProgramIcon.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <functional>
#include <system_error>

namespace kivo {

std::string ProgramIconFile(const OpenProgram& program, const std::filesystem::path& folder) {
    QImage picture;
    // Pixels are read only when their count matches the size, so the loop stays inside the buffer:
    // 16 by 16 needs exactly 256 values. On a mismatch the icon name is tried instead.
    if (program.iconWidth > 0 && program.iconHeight > 0 &&
        program.iconArgb.size() == static_cast<size_t>(program.iconWidth) * program.iconHeight) {
        picture = QImage(program.iconWidth, program.iconHeight, QImage::Format_ARGB32);
        for (int y = 0; y < program.iconHeight; ++y)
            for (int x = 0; x < program.iconWidth; ++x)
                picture.setPixel(x, y, program.iconArgb[static_cast<size_t>(y) * program.iconWidth + x]);
    } else if (!program.iconName.empty()) {
        const QIcon themed = QIcon::fromTheme(QString::fromStdString(program.iconName));
        if (!themed.isNull())
            picture = themed.pixmap(32, 32).toImage();
    }
    if (picture.isNull())
        return {};
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // Named by the program, so a second look at the open programs rewrites the same files.
    const size_t key = std::hash<std::string>{}(program.program.appId + '\n' + program.program.instance);
    const std::filesystem::path file = folder / ("program-" + std::to_string(key) + ".png");
    if (!picture.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation)
             .save(QString::fromStdString(file.string()), "PNG"))
        return {};
    return file.string();
}

} // namespace kivo
