#include "screen/screen_reset.h"

#include "screen/forms.h"
#include "screen/screen_output.h"
#include "screen/windows.h"

void ResetScreen() {
    ResetWindows();
    ResetFormColours();
    ResetScreenOutput();
}
