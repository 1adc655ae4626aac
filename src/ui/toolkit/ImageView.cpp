#include "ui/toolkit/ImageView.h"

#include "ui/toolkit/PictureFile.h"
#include "ui/toolkit/ToolkitQt.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>
#include <atomic>

namespace kivo {

using namespace toolkit_detail;

namespace {

constexpr int kPenWidth = 2;
constexpr int kEraserWidth = 10;
constexpr int kGridStep = 10; // picture pixels
// Bounds both the screen size a caller may set and the picture files ReadFitted accepts.
constexpr int kMaxSide = 4096;

QString QtPath(const std::string& path) {
    return QFile::decodeName(QByteArray(path.c_str()));
}

QImage Blank(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

// A picture file of any size, fitted to width × height on black; null when unreadable.
QImage ReadFitted(const std::string& file, int width, int height) {
    if (!PngChunksFit(file))
        return {}; // damaged: its decoder would reserve what the chunk claims
    QImageReader reader(QtPath(file));
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxSide || size.height() > kMaxSide)
        return {};
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (image.width() == width && image.height() == height)
        return image.convertToFormat(QImage::Format_RGB32);
    QImage out = Blank(width, height);
    const QImage scaled = image.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&out);
    painter.drawImage((width - scaled.width()) / 2, (height - scaled.height()) / 2, scaled);
    return out;
}

// Red is the lowest byte and the top byte is ignored: 0x000080FF gives red 255, green 128, blue 0.
// PixelAt packs colours the same way.
QColor ColourOf(Color c) {
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                  static_cast<int>((c >> 16) & 0xFF));
}

// Shared by all editors of the process, so two of them writing to one work folder do not pick the
// same file name during a run.
std::atomic<int> editCounter{0};

} // namespace

struct ImageView::State {
    int width = 240;
    int height = 135;
    QImage picture = Blank(240, 135);
    // Whole pictures, oldest first. QImage shares its pixels until one copy is painted on, so a
    // snapshot costs memory once the next drawing starts.
    std::vector<QImage> undo;
    std::string loadedFile;
    // Tells RecoverCurEdit whether the loaded file itself counts as the edited file once the edits
    // are undone.
    bool loadedEdited = false;
    std::string editedFile;
    std::string workFolder;
    int mode = kDrawPen;
    Color colour = 0x00FFFFFF;
    bool grid = false;
    int fontSize = 24;
    // Preview.
    struct Shot {
        std::string file;
        int delay = 100;
        int id = 0;
        QImage picture;
    };
    std::vector<Shot> shots;
    bool preview = false;
    // An index into shots, meaningful while shots is not empty.
    int shown = 0;
    // Time already spent on the shown picture; AdvancePreview leaves it below that picture's
    // delay.
    std::chrono::milliseconds intoShot{0};
};

ImageView::ImageView() : state_(std::make_unique<State>()) {}
ImageView::~ImageView() = default;

void ImageView::SetScreenSize(int width, int height) {
    Change([&] {
        state_->width = std::clamp(width, 1, kMaxSide);
        state_->height = std::clamp(height, 1, kMaxSide);
        state_->picture = Blank(state_->width, state_->height);
        state_->undo.clear();
        state_->editedFile.clear();
        state_->loadedFile.clear();
    });
}

void ImageView::SetWorkFolder(const std::string& folder) {
    Store(state_->workFolder, folder);
}

bool ImageView::LoadImageFile(const std::string& file, bool edited) {
    int width = 0, height = 0;
    Read([&] {
        width = state_->width;
        height = state_->height;
    });
    const QImage image = ReadFitted(file, width, height);
    Change([&] {
        state_->picture = image.isNull() ? Blank(width, height) : image;
        state_->undo.clear();
        state_->loadedFile = image.isNull() ? std::string() : file;
        state_->loadedEdited = edited && !image.isNull();
        state_->editedFile = state_->loadedEdited ? file : std::string();
    });
    return !image.isNull();
}

void ImageView::ClearImage() {
    Change([&] {
        state_->picture = Blank(state_->width, state_->height);
        state_->undo.clear();
        state_->loadedFile.clear();
        state_->loadedEdited = false;
        state_->editedFile.clear();
    });
}

void ImageView::SetDrawMode(int mode) {
    Store(state_->mode, mode);
}

void ImageView::SetColorValue(Color colour) {
    Store(state_->colour, colour & 0x00FFFFFF);
}

Color ImageView::GetColorValue() const {
    return Load(state_->colour);
}

void ImageView::SetShowGridLine(bool show) {
    Store(state_->grid, show);
}

void ImageView::SetFontSize(int size) {
    Store(state_->fontSize, std::max(1, size));
}

int ImageView::GetFontSize() const {
    return Load(state_->fontSize);
}

// Must run before the first paint of an edit, once for the whole edit, because each call makes one
// undo step. With 30 snapshots stored, the next one pushes out the oldest.
void ImageView::BeginEdit() {
    auto lock = Lock();
    state_->undo.push_back(state_->picture);
    if (static_cast<int>(state_->undo.size()) > kUndoDepth)
        state_->undo.erase(state_->undo.begin());
}

// Writes the picture as a new file of the work folder and tells the page. A picture that
// cannot be written keeps the previous file (the edit still shows).
void ImageView::FinishEdit() {
    QImage picture;
    std::string folder;
    Read([&] {
        picture = state_->picture;
        folder = state_->workFolder;
    });
    std::string written;
    if (!folder.empty() && QDir().mkpath(QtPath(folder))) {
        const std::string file = folder + "/edit-" + std::to_string(editCounter.fetch_add(1)) + ".png";
        QSaveFile out(QtPath(file));
        if (out.open(QIODevice::WriteOnly) && picture.save(&out, "PNG") && out.commit())
            written = file;
    }
    if (!written.empty()) {
        auto lock = Lock();
        state_->editedFile = written;
    }
    StateChanged();
    Notify(kNotifyImageEdited);
}

void ImageView::StrokeSegment(Point from, Point to) {
    auto lock = Lock();
    QPainter painter(&state_->picture);
    // Without antialiasing a stroke sets whole pixels to the exact colour, with no blended edge
    // for the eraser to leave behind.
    painter.setRenderHint(QPainter::Antialiasing, false);
    const bool eraser = state_->mode == kDrawEraser;
    painter.setPen(QPen(eraser ? QColor(Qt::black) : ColourOf(state_->colour),
                        eraser ? kEraserWidth : kPenWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Equal points come from a plain click or the start of a stroke; drawn as a point with the
    // round cap they leave a dot of the pen's width.
    if (from.x == to.x && from.y == to.y)
        painter.drawPoint(from.x, from.y);
    else
        painter.drawLine(from.x, from.y, to.x, to.y);
}

bool ImageView::Stroke(const std::vector<Point>& points) {
    if (points.empty())
        return false;
    BeginEdit();
    // The first point is joined to itself, so a single point still leaves a mark. Points A, B, C
    // draw A-A, A-B and B-C, all within one undo step.
    for (size_t i = 0; i < points.size(); ++i)
        StrokeSegment(points[i == 0 ? 0 : i - 1], points[i]);
    FinishEdit();
    return true;
}

bool ImageView::AddText(const std::string& text) {
    if (text.empty())
        return false;
    BeginEdit();
    {
        auto lock = Lock();
        QPainter painter(&state_->picture);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        painter.setPen(ColourOf(state_->colour));
        painter.setFont(MakeFont("Roboto-Bold", state_->fontSize, true));
        // The picture's own rectangle is the layout area, so long text wraps at the picture's
        // width and is centred both ways.
        painter.drawText(QRect(0, 0, state_->width, state_->height), Qt::AlignCenter | Qt::TextWordWrap,
                         ToQ(text));
    }
    FinishEdit();
    return true;
}

void ImageView::Fill(Color colour) {
    BeginEdit();
    {
        auto lock = Lock();
        // Uses the colour passed in; the drawing colour of the pen and text is neither read nor
        // changed.
        state_->picture.fill(ColourOf(colour));
    }
    FinishEdit();
}

bool ImageView::RecoverCurEdit() {
    bool backToLoaded = false;
    {
        auto lock = Lock();
        if (state_->undo.empty())
            return false;
        state_->picture = state_->undo.back();
        state_->undo.pop_back();
        backToLoaded = state_->undo.empty();
        // Back to the picture as loaded: no new file needed.
        if (backToLoaded)
            state_->editedFile = state_->loadedEdited ? state_->loadedFile : std::string();
    }
    // After two edits, the first undo leaves one snapshot and writes the restored picture as a new
    // file. The second empties the list, so the name goes back to the loaded file if that held
    // edits, or to "", and nothing is written.
    if (!backToLoaded) {
        FinishEdit();
        return true;
    }
    StateChanged();
    Notify(kNotifyImageEdited);
    return true;
}

std::string ImageView::GetEditedFile() const {
    return Load(state_->editedFile);
}

std::string ImageView::SaveImageData() {
    {
        auto lock = Lock();
        // With no undo steps the current name is returned and no file is written. Otherwise
        // FinishEdit writes a new file and also sends kNotifyImageEdited.
        if (state_->undo.empty())
            return state_->editedFile;
    }
    FinishEdit();
    return GetEditedFile();
}

Color ImageView::PixelAt(int x, int y) const {
    return Read([&]() -> Color {
        const QImage& picture = state_->preview && !state_->shots.empty()
                                    ? state_->shots[static_cast<size_t>(state_->shown)].picture
                                    : state_->picture;
        if (!picture.valid(x, y))
            return 0;
        const QColor c = picture.pixelColor(x, y);
        return static_cast<Color>(c.red()) | (static_cast<Color>(c.green()) << 8) |
               (static_cast<Color>(c.blue()) << 16);
    });
}

// ---- preview ----------------------------------------------------------------------------------

void ImageView::ClearPreview() {
    Change([&] {
        state_->shots.clear();
        state_->shown = 0;
        state_->intoShot = {};
    });
}

void ImageView::AddString(const std::string& file, int delay, int id) {
    int width = 0, height = 0;
    Read([&] {
        width = state_->width;
        height = state_->height;
    });
    QImage picture = ReadFitted(file, width, height);
    if (picture.isNull())
        picture = Blank(width, height);
    auto lock = Lock();
    state_->shots.push_back({file, std::max(1, delay), id, picture});
}

void ImageView::SetPreviewMode(bool on) {
    {
        auto lock = Lock();
        state_->preview = on;
        state_->shown = 0;
        state_->intoShot = {};
    }
    // Set before the timer starts, so the first tick counts from now and not from an earlier
    // preview.
    lastTick_ = std::chrono::steady_clock::now();
    if (on)
        AddTimer();
    else
        RemoveTimer();
    StateChanged();
}

bool ImageView::IsPreviewMode() const {
    return Load(state_->preview);
}

int ImageView::PreviewIndex() const {
    return Load(state_->shown);
}

void ImageView::AdvancePreview(std::chrono::milliseconds elapsed) {
    bool changed = false;
    {
        auto lock = Lock();
        if (!state_->preview || state_->shots.empty())
            return;
        // Leftover time carries over: with two pictures of 100 ms each, 250 ms from the start
        // moves 0 to 1 and back to 0, leaving 50 ms spent on picture 0.
        state_->intoShot += elapsed;
        // Each picture stays for its own delay; a long pause may pass several.
        while (state_->intoShot.count() >= state_->shots[static_cast<size_t>(state_->shown)].delay) {
            state_->intoShot -=
                std::chrono::milliseconds(state_->shots[static_cast<size_t>(state_->shown)].delay);
            state_->shown = (state_->shown + 1) % static_cast<int>(state_->shots.size());
            changed = true;
        }
    }
    if (changed)
        StateChanged();
}

void ImageView::OnTimer() {
    const auto now = std::chrono::steady_clock::now();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastTick_);
    lastTick_ = now;
    // Caps one tick at a second, so after a long stall the preview goes on from near where it was.
    AdvancePreview(std::min(elapsed, std::chrono::milliseconds(1000)));
}

// ---- mouse and painting -----------------------------------------------------------------------

namespace {

// Where the picture sits inside a control of this size.
QRectF PictureBox(const Rect& rect, int width, int height) {
    // The smaller ratio makes the whole picture fit. A 480×300 control and a 240×135 picture give
    // min(2, 2.22) = 2, so the box is 480×270 at (0, 15), measured from the control's own corner.
    const double scale = std::min(rect.Width() / double(width), rect.Height() / double(height));
    const double w = width * scale, h = height * scale;
    return {(rect.Width() - w) / 2.0, (rect.Height() - h) / 2.0, w, h};
}

} // namespace

Point ImageView::ToPicture(Point pos) const {
    const Rect rect = GetRect();
    int width = 0, height = 0;
    Read([&] {
        width = state_->width;
        height = state_->height;
    });
    const QRectF box = PictureBox({0, 0, rect.Width(), rect.Height()}, width, height);
    if (box.width() <= 0 || box.height() <= 0)
        return {0, 0};
    const int x = static_cast<int>((pos.x - box.x()) * width / box.width());
    const int y = static_cast<int>((pos.y - box.y()) * height / box.height());
    return {std::clamp(x, 0, width - 1), std::clamp(y, 0, height - 1)};
}

void ImageView::OnMouse(const MouseInfo& mouse) {
    int mode = 0;
    bool preview = false;
    Read([&] {
        mode = state_->mode;
        preview = state_->preview;
    });
    if (!IsEnabled() || preview)
        return;
    if (mouse.action == MouseAction::Press && mouse.button == kMouseRight) {
        Notify(kNotifySecondClick);
        return;
    }
    const bool drawing = mode == kDrawPen || mode == kDrawEraser;
    switch (mouse.action) {
    case MouseAction::Press:
        if (mouse.button != kMouseLeft || !drawing)
            return;
        dragging_ = true;
        last_ = ToPicture(mouse.pos);
        BeginEdit();
        StrokeSegment(last_, last_);
        StateChanged();
        break;
    case MouseAction::Move:
        if (!dragging_)
            return;
        {
            const Point at = ToPicture(mouse.pos);
            StrokeSegment(last_, at);
            last_ = at;
        }
        StateChanged();
        break;
    case MouseAction::Release:
    case MouseAction::Leave:
        if (!dragging_)
            return;
        dragging_ = false;
        FinishEdit();
        break;
    default:
        break;
    }
}

void ImageView::Paint(QPainter& p, const PaintInfo& info) {
    QImage picture;
    bool grid = false;
    int width = 0, height = 0;
    Read([&] {
        width = state_->width;
        height = state_->height;
        grid = state_->grid && !state_->preview;
        picture = state_->preview && !state_->shots.empty()
                      ? state_->shots[static_cast<size_t>(state_->shown)].picture
                      : state_->picture;
    });
    DrawPanel(p, QRectF(ToQRect(info.rect)), theme::Surface(), 6);
    const QRectF box = PictureBox(info.rect, width, height);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(box, picture);
    if (grid) {
        p.setPen(QPen(QColor(255, 255, 255, 60), 1));
        for (int x = kGridStep; x < width; x += kGridStep) {
            const double at = box.x() + x * box.width() / width;
            p.drawLine(QPointF(at, box.top()), QPointF(at, box.bottom()));
        }
        for (int y = kGridStep; y < height; y += kGridStep) {
            const double at = box.y() + y * box.height() / height;
            p.drawLine(QPointF(box.left(), at), QPointF(box.right(), at));
        }
    }
    p.setPen(theme::Border());
    p.drawRect(box.adjusted(-0.5, -0.5, 0.5, 0.5));
}

} // namespace kivo
