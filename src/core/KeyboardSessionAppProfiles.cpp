// The keyboard session's part in the per-application profiles: a rule names its profile by id,
// and its switch waits while the keyboard is busy with a stream or an upload.
#include "core/KeyboardSession.h"

namespace kivo {

ProfileResult KeyboardSession::SelectProfileById(int profile, ProfileApply apply) {
    {
        std::lock_guard guard(profileLock_);
        int index = -1;
        for (int i = 0; i < profileList_.Count() && index < 0; ++i)
            if (profileList_.ItemData(i) == profile)
                index = i;
        if (index < 0)
            return ProfileResult::NoSuchProfile;
        // As SelectProfile, with the row found under the same lock.
        profileList_.Select(index);
        if (!book_->SelectCurrentItem())
            return ProfileResult::Failed;
        profile = book_->Current();
    }
    ProfileChanged(SessionChange::ActiveProfile, apply, profile);
    return ProfileResult::Done;
}

bool KeyboardSession::StreamOrUploadRunning() const {
    return context_.livePreview.load() || context_.musicStream.load() || context_.matrixStream.load() ||
           context_.screenUpload.load() || uploadPercent_.load() < 100;
}

} // namespace kivo
