#include "ui/PageHost.h"

#include "ui/dialogs/MessageBox.h"

namespace kivo {

bool PageHost::Confirm(int textId, int titleId) {
    return AskUser(textId, titleId, kMessageBoxYesNo) == kIdOk;
}

} // namespace kivo
