/*
 * Switches between the two views by toggling widget visibility and swapping the view buttons'
 * artwork.
 */
#include "app/window/ViewSwitch.h"

#include <QWidget>

#include "app/window/SkinPicture.h"

namespace duomark::app {

void ViewSwitch::show(View view, bool repaint) {
  view_ = view;
  const bool configuration = view == View::Configuration;
  for (QWidget* w : c_.configurationView) w->setVisible(configuration);
  c_.informationView->setVisible(!configuration);
  // Configuration picks images 0 and 3, information 1 and 2, so one button always looks active.
  c_.configurationButton->setSource(QString::fromLatin1(kViewButtonImages[configuration ? 0 : 1]));
  c_.informationButton->setSource(QString::fromLatin1(kViewButtonImages[configuration ? 3 : 2]));
  if (repaint) {
    c_.configurationButton->repaint();
    c_.informationButton->repaint();
  }
}

}  // namespace duomark::app
