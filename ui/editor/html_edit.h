// The HTML edit of a mail's body: the body is cut into the text before the
// HTML, the page's head, what the editor gets, and the page's tail; after
// the edit they are put together again, "file://" is dropped and the
// pictures the page refers to become attachments.
#pragma once

#include <string>
#include <vector>

namespace fennel {

struct HtmlParts {
  std::string leading;  // text before "<HTML" (empty when there is none)
  std::string head;     // the source up to "<BODY"
  std::string source;   // what the editor shows: the source trimmed, "NO TEXT" when empty
  std::string tail;     // from the end of "</BODY>" on
};

HtmlParts SplitForHtmlEdit(const std::string& body);

// The body after the edit: leading + head + edited + tail, every "file://"
// removed.
std::string JoinAfterHtmlEdit(const HtmlParts& parts, const std::string& edited);

// The paths of the pictures (src="...") in the body, in order.
std::vector<std::string> PicturePaths(const std::string& body);

}  // namespace fennel
