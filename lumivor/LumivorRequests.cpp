#include "LumivorRequests.h"

namespace lumivor {

actions::VendorRequest toggleRequest(const Ticks& ticks)
{
    outputs::Outputs outputs;
    outputs.aPlus = ticks.out4;
    outputs.bPlus = ticks.out2;
    outputs.aMinus = ticks.out3;
    outputs.bMinus = ticks.out1;
    return actions::setOutputs(outputs);
}

} // namespace lumivor
