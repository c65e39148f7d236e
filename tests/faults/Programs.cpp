/*
 * Gives the tests each program's name, binary and the title its dialog is found by.
 */
#include "Programs.h"

namespace faults {

const std::string kBoxTitle = u8"Błąd!";

Program ostrevan()
{
    return {"ostrevan", OSTREVAN_BINARY, "Ostrevan"};
}

Program lumivor()
{
    return {"lumivor", LUMIVOR_BINARY, "AVR - USB"};
}

} // namespace faults
