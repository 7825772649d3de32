/*
 * Registers LineRenderer through the component macro, with Component as its base.
 */
#include "platform/LineRenderer.h"
namespace lw {
LW_REGISTER_COMPONENT(LineRenderer, Component)
}
