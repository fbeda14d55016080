// SPDX-License-Identifier: MIT
#pragma once

class QString;
class TForm;

namespace FormLoader {

// Builds `form` from the description its class names (class info
// "Description"): creates every component, sets its properties by name,
// binds its events to the form's handlers by name, and fills the form's
// component fields. A fault in the description throws EDescriptionError
// naming the file, the line and the name.
void load(TForm *form);
// The same from a description file of one's choosing.
void load(TForm *form, const QString &fileName);

} // namespace FormLoader
