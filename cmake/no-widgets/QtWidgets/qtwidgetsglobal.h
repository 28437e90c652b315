// Put first on the include path of every rules library: each QtWidgets header includes this file, so a
// rules file that reaches QtWidgets, directly or through another header, stops the build here.
#error "A rules file must not include QtWidgets: move the widget code to the folder's windows library."
