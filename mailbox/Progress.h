// The progress bar that the exchanges show while they wait, kept here
// without widgets: the position and whether it is shown. The progress
// window (ui) draws it through a view; tests watch it through one.
#pragma once

#include <string>

namespace zc {

class TProgressView {
 public:
  virtual ~TProgressView() = default;
  virtual void ProgressShown(const std::string& caption) = 0;
  virtual void ProgressMoved(int position) = 0;
  virtual void ProgressHidden() = 0;
};

// The view that draws the bar; null: nobody draws it.
void SetProgressView(TProgressView* view);
TProgressView* ProgressView();

// Sets the caption, shows the window (not modal) and the bar at 0.
void ShowProgress(const std::string& caption);
// ShowProgress with "Übertragungsstatus".
void ShowTransferProgress();
void SetProgress(int position);
// From 100 or more back to 0, then 10 more.
void StepProgress();
void HideProgress();
int ProgressPosition();
bool ProgressVisible();

inline constexpr const char* kTransferProgressCaption = "Übertragungsstatus";
inline constexpr const char* kUploadProgressCaption = "Upload-Handshake";
inline constexpr const char* kDownloadProgressCaption = "Download-Handshake";
inline constexpr const char* kSaveProgressCaption = "Speichere Nachricht";

}  // namespace zc
