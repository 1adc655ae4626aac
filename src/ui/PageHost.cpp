#include "ui/PageHost.h"

#include "ui/dialogs/MessageBox.h"

namespace kivo {

bool PageHost::Confirm(int textId, int titleId) {
    return AskUser(textId, titleId, kMessageBoxYesNo) == kIdOk;
}

bool PageHost::IsOverControl(int id, int screenX, int screenY) {
    MControl* control = FindControl(id);
    if (!control || !control->IsVisible())
        return false;
    const Rect rect = control->GetRect();
    const Point topLeft = Window().ClientToScreen({rect.left, rect.top});
    return screenX >= topLeft.x && screenX < topLeft.x + rect.Width() && screenY >= topLeft.y &&
           screenY < topLeft.y + rect.Height();
}

} // namespace kivo
