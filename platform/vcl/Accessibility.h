// What assistive technology (screen readers, through the desktop's
// accessibility bus) reads of the controls. Private to the platform layer.
#pragma once

class QObject;

namespace vcl {

// Makes the toolkit describe the controls that paint themselves (labels,
// panels) and the speed buttons by their captions and states; the toolkit
// describes its own widgets (boxes, menus, dialogs) itself.
void InstallAccessibility();

// Tells assistive technology that the name it read for the widget's control
// is out of date.
void AccessibleNameChanged(QObject* widget);

}  // namespace vcl
