#pragma once
// Every look the heroine can wear and the one the player chose (setting "skin"): the default
// (empty key), nine built-in looks from the game's own models ("game:..." keys) and custom skins,
// one folder each in the skins folder, keyed by the folder name. Used from one thread at a time;
// every writer of the skins folder calls rescan().
#include <cstdint>
#include <string>
#include <vector>

namespace m3g {
class Image2D;
class Node;
}  // namespace m3g

namespace port::platform::skins {

struct GameModel {
  const char* key;
  int32_t figure;        // asset model number of the figure, -1 = the level's own
  int32_t body;          // user id of the body node that stays and is dressed
  int32_t textureModel;  // asset model whose texture goes on the body, -1 = none
  const char* nameRu;
  const char* nameEn;
};

constexpr int kGameModelCount = 9;
extern const GameModel kGameModels[kGameModelCount];

// What dressing puts on the player's figure.
struct Look {
  int32_t figure = -1;
  int32_t body = 102;
  int32_t textureModel = -1;
  std::string texturePath;
  std::string modelPath;
  bool fromPeer = false;  // an opponent's look: its model is read as the race checked it
};

struct Choice {
  std::string key;
  std::string nameRu;
  std::string nameEn;
  bool custom = false;
};

// The skins folder (no trailing "/").
std::string folder();
// The next call that needs the folder reads it again.
void rescan();
// The default, the nine built-in looks, then the custom skins in natural order of their ids.
std::vector<Choice> list();
// The chosen key; the empty key when the setting names no existing look.
std::string selected();
// Stores the choice and saves the settings at once.
void select(const std::string& key);
Look lookOf(const std::string& key);
// The built-in key that key is based on, "" when none.
std::string baseKeyOf(const std::string& key);
// The heroine as the game dresses her, with no texture, model or ghost of a skin.
bool plainVessa(const Look& look);
// The file name of the choice's preview picture.
std::string previewFile(const Choice& choice);
// firstLine, then each choice's key (with its texture's time for a custom skin), one a line.
std::string previewStamp(const std::string& firstLine);
// Natural order of two ids: digit runs compare by value.
bool naturalLess(const std::string& a, const std::string& b);

// The built-in row of key, or null.
const GameModel* gameModel(const std::string& key);
// The first line of a file's text: up to the first line feed, without trailing blanks and line
// ends and without leading blanks.
std::string firstLine(const std::string& text);
// The look a model file's first line names: a built-in key or an asset model number; null for an
// empty or unusable line (a number that is no heroine figure is logged).
const GameModel* modelBase(const std::string& line);

// The image on texture unit 0 of the first textured submesh under node, depth first.
m3g::Image2D* firstTextureImage(m3g::Node* node);
// The texture of asset model number: its texture record's, else its own first one.
m3g::Image2D* modelTexture(int32_t number);

}  // namespace port::platform::skins
