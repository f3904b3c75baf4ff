// The vendor pictures of the Tag Access dialog, by the file names of the vendor table.
#pragma once

#include <QPixmap>
#include <string_view>

namespace quorvan {

// The picture from res/vender beside the program, else the copy built into the program; a null
// pixmap when neither exists. Each file is loaded once and kept for the rest of the run.
QPixmap VendorPicture(std::string_view fileName);

}  // namespace quorvan
