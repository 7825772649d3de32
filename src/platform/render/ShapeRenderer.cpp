/*
 * Registers ShapeRenderer as a component; Renderer2D does the drawing.
 */
#include "platform/render/ShapeRenderer.h"
namespace lw {
LW_REGISTER_COMPONENT(ShapeRenderer, Component)
}
