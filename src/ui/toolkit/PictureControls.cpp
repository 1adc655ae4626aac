// Passive controls: text, pictures, animated pictures and filled areas.

#include "ui/toolkit/Controls.h"
#include "ui/toolkit/Manager.h"
#include "ui/toolkit/ToolkitQt.h"

#include <QImageReader>
#include <QMovie>
#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace kivo {

using namespace toolkit_detail;

namespace {

// Pictures up to this size are icons: a missing one is drawn as a line icon, larger ones as a
// panel.
constexpr int kIconLimit = 72;

// Both sides must fit: 72 x 72 is an icon, 72 x 73 a panel.
bool IsIconSized(const Rect& r) {
    return r.Width() <= kIconLimit && r.Height() <= kIconLimit;
}

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes above 127 would be where char is signed.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return std::tolower(ch); });
    return s;
}

} // namespace

// ---- MText ---------------------------------------------------------------------------------------

void MText::Paint(QPainter& painter, const PaintInfo& info) {
    // Background colour 0 means no fill, not black.
    if (const Color bk = GetBkColor())
        painter.fillRect(ToQRect(info.rect), FillColor(bk, theme::Surface()));
    DrawTitle(painter, info.rect);
}

// ---- MPicture ------------------------------------------------------------------------------------

void MPicture::SetShowMode(int mode, int param) {
    Change([&] {
        mode_ = mode;
        param_ = param;
    });
}

int MPicture::GetShowMode() const {
    return Load(mode_);
}

int MPicture::GetShowParam() const {
    return Load(param_);
}

// Gives the size of one state, not of the whole strip: a 300 x 40 file with three states yields
// 100 x 40. A missing or unreadable file yields an empty size.
Size MPicture::GetImageSize() const {
    const std::filesystem::path path = Manager::FindSkin(GetImage());
    if (path.empty())
        return {};
    // Reads only the file header; safe on any thread.
    QImageReader reader(QString::fromStdString(path.string()));
    const QSize size = reader.size();
    if (!size.isValid())
        return {};
    return Size{size.width() / std::max(1, GetImageStates()), size.height()};
}

void MPicture::Paint(QPainter& painter, const PaintInfo& info) {
    int mode, param;
    // Mode and param are read together, as SetShowMode writes them together, so a change from
    // another thread cannot pair an old mode with a new param.
    Read([&] {
        mode = mode_;
        param = param_;
    });
    const std::string image = GetImage();
    const int states = GetImageStates();
    const QPixmap strip = LoadSkin(image);
    if (!strip.isNull()) {
        DrawPicture(painter, ToQRect(info.rect), SkinFrame(strip, states, 0), mode, param);
        return;
    }
    PaintMissing(painter, info);
}

void MPicture::PaintMissing(QPainter& painter, const PaintInfo& info) {
    const std::string image = GetImage();
    const Color bk = GetBkColor();
    if (image.empty() && bk == 0)
        return;
    // Pictures of things (a knob) are drawn as their icon at any size.
    if ((IsIconSized(info.rect) || Lower(image).find("knob") != std::string::npos) && bk == 0) {
        DrawIcon(painter, ToQRectF(info.rect).adjusted(2, 2, -2, -2), image, theme::TextDim());
        return;
    }
    int radius = 0;
    {
        // In mode 3 param is the corner radius, here capped at 18. In other modes it is no radius,
        // so the corners stay square.
        auto lock = Lock();
        if (mode_ == 3)
            radius = std::min(param_, 18);
    }
    DrawPanel(painter, ToQRectF(info.rect), FillColor(bk, theme::Surface()), radius);
}

// ---- CGifPicture ---------------------------------------------------------------------------------

struct CGifPicture::Player {
    QMovie* movie = nullptr;
    QTimer* spinner = nullptr;
    int angle = 0;
    // The image name of the last load attempt, kept even when the load failed, so ApplyState does
    // not look for the same missing file on each pass.
    std::string loaded;
    // Tells "not tried yet" from an attempt with an empty image name, since loaded starts out
    // empty as well.
    bool triedLoad = false;
};

// Does nothing more when OnDestroy has already run, because that leaves player_ null.
CGifPicture::~CGifPicture() {
    CGifPicture::OnDestroy();
}

void CGifPicture::Play() {
    Store(running_, true);
}

void CGifPicture::Stop() {
    Store(running_, false);
}

bool CGifPicture::IsRunning() const {
    return Load(running_);
}

// Creates the spinner timer but does not start it; ApplyState decides that. A step of 12 degrees
// every 40 ms makes a full turn in 30 steps, or 1.2 seconds.
void CGifPicture::OnCreated(QWidget* widget) {
    player_ = new Player;
    player_->spinner = new QTimer(widget);
    player_->spinner->setInterval(40);
    QObject::connect(player_->spinner, &QTimer::timeout, widget, [this, widget] {
        player_->angle = (player_->angle + 12) % 360;
        widget->update();
    });
}

// Brings the movie and the spinner in line with the wanted state: it reloads when the image name
// has changed, then runs either the movie or the spinner, never both. It can be called repeatedly,
// as steps already done are skipped.
void CGifPicture::ApplyState(QWidget* widget) {
    if (!player_)
        return;
    const std::string image = GetImage();
    const bool running = IsRunning();
    if (!player_->triedLoad || image != player_->loaded) {
        // Cleared before loading, so a new name without a usable file falls through to the spinner
        // instead of showing the old animation.
        delete player_->movie;
        player_->movie = nullptr;
        player_->loaded = image;
        player_->triedLoad = true;
        const std::filesystem::path path = Manager::FindSkin(image);
        if (!path.empty()) {
            auto* movie = new QMovie(QString::fromStdString(path.string()), QByteArray(), widget);
            // A file that is found but is no animation QMovie can play is treated like a missing
            // one.
            if (movie->isValid()) {
                QObject::connect(movie, &QMovie::frameChanged, widget, [widget] { widget->update(); });
                player_->movie = movie;
            } else {
                delete movie;
            }
        }
    }
    QMovie* movie = player_->movie;
    // Paused while hidden or minimised: nobody sees the frames.
    const bool shown = IsShownOnScreen() && IsWindowOnScreen();
    if (movie) {
        player_->spinner->stop();
        if (running && shown) {
            // A paused movie goes on from its current frame. One that was not started yet, or has
            // played its last loop, starts from the beginning.
            if (movie->state() == QMovie::NotRunning)
                movie->start();
            else if (movie->state() == QMovie::Paused)
                movie->setPaused(false);
        } else if (movie->state() == QMovie::Running) {
            movie->setPaused(true);
        }
        return;
    }
    // No animation file: a missing "loading" animation still shows that something is busy.
    const bool spin = running && shown && Lower(image).find("loading") != std::string::npos;
    // Started only when idle: QTimer::start on a running timer begins its interval anew, so
    // frequent state changes would hold back the ticks.
    if (spin && !player_->spinner->isActive())
        player_->spinner->start();
    else if (!spin)
        player_->spinner->stop();
}

void CGifPicture::Paint(QPainter& painter, const PaintInfo& info) {
    if (player_ && player_->movie) {
        const QPixmap frame = player_->movie->currentPixmap();
        if (!frame.isNull()) {
            DrawPicture(painter, ToQRect(info.rect), frame, GetShowMode(), GetShowParam());
            return;
        }
    }
    if (player_ && player_->spinner->isActive()) {
        DrawSpinner(painter, ToQRectF(info.rect), player_->angle, theme::Accent());
        return;
    }
    PaintMissing(painter, info);
}

void CGifPicture::OnDestroy() {
    if (!player_)
        return;
    // The movie and the timer are also children of the widget; deleting them here removes them
    // from it, so they are not deleted twice.
    delete player_->movie;
    delete player_->spinner;
    delete player_;
    player_ = nullptr;
}

// ---- CArea / CRoundArea ----------------------------------------------------------------------------

void CArea::SetBorderColor(Color color) {
    Store(border_, color);
}

void CArea::Paint(QPainter& painter, const PaintInfo& info) {
    Color border;
    Read([&] { border = border_; });
    const QColor fill = FillColor(GetBkColor(), theme::Surface());
    // Border colour 0 is passed on as an invalid QColor, not as black.
    DrawPanel(painter, ToQRectF(info.rect), fill, Radius(),
              border ? FillColor(border, theme::Border()) : QColor());
}

void CRoundArea::SetRadius(int radius) {
    Store(radius_, std::max(0, radius));
}

int CRoundArea::GetRadius() const {
    return Load(radius_);
}

} // namespace kivo
