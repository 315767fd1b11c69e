/*
 * Keeps the position and visibility of the progress bar and passes each change on to a view if one
 * is set, so the exchanges can report progress without a window.
 */
#include "mailbox/Progress.h"

namespace zc {

namespace {

TProgressView* view = nullptr;
int position = 0;
bool visible = false;

}  // namespace

// The view is not owned; it must be replaced or set to null before it is destroyed.
void SetProgressView(TProgressView* v) { view = v; }
TProgressView* ProgressView() { return view; }

void ShowProgress(const std::string& caption) {
  visible = true;
  position = 0;
  if (view) {
    view->ProgressShown(caption);
    view->ProgressMoved(0);
  }
}

void ShowTransferProgress() { ShowProgress(kTransferProgressCaption); }

void SetProgress(int p) {
  position = p;
  if (view) view->ProgressMoved(p);
}

void StepProgress() {
  // The bar runs in a circle: 90, 100, then 10 again.
  if (position >= 100) position = 0;
  SetProgress(position + 10);
}

void HideProgress() {
  visible = false;
  if (view) view->ProgressHidden();
}

int ProgressPosition() { return position; }
bool ProgressVisible() { return visible; }

}  // namespace zc
