// The window's two views: the configuration view (the device list, the pages, the
// status and the disks) and the information view (the device tree). The view buttons'
// artwork shows which one is active.
#pragma once

#include <utility>
#include <vector>

class QWidget;

namespace duomark::app {

class SkinPicture;

enum class View { Configuration, Information };

// The artwork of the two view buttons: configuration active and inactive,
// information active and inactive.
inline constexpr const char* kViewButtonImages[4] = {":/art/config-active.svg", ":/art/config-inactive.svg",
                                                     ":/art/info-active.svg", ":/art/info-inactive.svg"};

class ViewSwitch {
 public:
  struct Controls {
    std::vector<QWidget*> configurationView;
    QWidget* informationView = nullptr;
    SkinPicture* configurationButton = nullptr;
    SkinPicture* informationButton = nullptr;
  };

  ViewSwitch() = default;
  explicit ViewSwitch(Controls controls) : c_(std::move(controls)) {}

  // Shows `view`; with `repaint` the buttons are drawn at once, as a press leaves them.
  void show(View view, bool repaint);
  View current() const { return view_; }

 private:
  Controls c_;
  View view_ = View::Configuration;
};

}  // namespace duomark::app
