#pragma once

class QApplication;
class QIcon;

namespace nupia {

// Japanese locale and Qt's Japanese texts ("はい", "いいえ"), the fonts the
// windows name mapped onto the IPA faces, and the program's icon.
void setupApplication(QApplication& app);
QIcon programIcon();

} // namespace nupia
