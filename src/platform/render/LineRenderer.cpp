/*
 * Registers LineRenderer as a component; Renderer2D does the drawing.
 */
#include "platform/render/LineRenderer.h"
namespace lw {
LW_REGISTER_COMPONENT(LineRenderer, Component)
}
