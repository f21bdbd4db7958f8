#pragma once

#include "windows/Form.h"

class QPushButton;

namespace nupia {

// The version dialog, shown directly above the main menu.
class NU_VER : public Form {
    Q_OBJECT
public:
    NU_VER();
    QPushButton* Command1;

protected:
    void load() override;
};

} // namespace nupia
