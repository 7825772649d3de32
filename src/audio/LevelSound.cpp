#include "audio/LevelSound.h"
namespace lw {
LW_REGISTER_COMPONENT(LevelSound, Component)
}
