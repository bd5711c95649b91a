#pragma once

// Message HTML of a given size, for the render tests and benchmarks: the shapes that once made
// the parser build far more than their size or refuse real mail, and mail shaped as real mail is
// (newsletters, Outlook, threads, reports, sheets, digests, old clients' markup).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::testing_html {

inline std::string repeatedText(std::size_t times, const std::string& part) {
    std::string text;
    text.reserve(times * part.size());
    for (std::size_t i = 0; i < times; ++i)
        text += part;
    return text;
}

// `head`, then `part` as often as fits in `bytes` in all (at least once).
inline std::string filled(std::string head, const std::string& part, std::size_t bytes) {
    const std::size_t room = bytes > head.size() ? bytes - head.size() : 0;
    return head + repeatedText(room / part.size() + (room < part.size() ? 1 : 0), part);
}

// `formatting` bold elements told apart by their attributes, left open, then `paragraphs`
// paragraphs: the parser opens every one of them again in each paragraph.
inline std::string reopenedFormatting(std::size_t formatting, std::size_t paragraphs) {
    std::string html = "<p>";
    for (std::size_t i = 0; i < formatting; ++i)
        html += "<b class=c" + std::to_string(i) + ">";
    return html + repeatedText(paragraphs, "<p>x");
}

// Words, sentences and colours that vary as real text does, the same on every run.
class MailWords {
public:
    explicit MailWords(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}

    std::size_t below(std::size_t bound) {
        state_ = state_ * 1664525u + 1013904223u;
        return (state_ >> 8) % bound;
    }
    std::string word() {
        static const char* const words[] = {
            "project", "release", "meeting", "invoice", "travel",  "security", "report", "update",
            "plan",    "team",    "review",  "ticket",  "event",   "receipt",  "news",   "offer",
            "budget",  "notes",   "server",  "disk",    "weekend", "customer", "order",  "shipping"};
        return words[below(sizeof words / sizeof *words)];
    }
    std::string sentence(std::size_t words) {
        std::string text = word();
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
        for (std::size_t i = 1; i < words; ++i)
            text += " " + word();
        return text + ".";
    }
    std::string colour() {
        static const char digits[] = "0123456789abcdef";
        std::string hex = "#";
        for (int i = 0; i < 6; ++i)
            hex += digits[below(16)];
        return hex;
    }

private:
    std::uint32_t state_;
};

// A marketing newsletter: nested layout tables, inline styles, fonts, images and tracked links.
inline std::string newsletter(std::size_t bytes, std::uint32_t seed = 1) {
    MailWords words(seed);
    std::string html =
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
        "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><meta http-equiv=\"Content-Type\" "
        "content=\"text/html; charset=UTF-8\"><title>" +
        words.sentence(5) +
        "</title><style type=\"text/css\">body{margin:0} .hide{display:none} "
        "@media (max-width:600px){td{display:block}}</style></head>\n"
        "<body style=\"margin:0;padding:0;background:#eeeeee\"><center><table width=\"100%\" "
        "cellpadding=\"0\" cellspacing=\"0\" bgcolor=\"#eeeeee\"><tr><td align=\"center\">"
        "<table width=\"600\" cellpadding=\"0\" cellspacing=\"0\" style=\"background:#ffffff\">\n";
    const std::string tail = "</table></td></tr></table></center></body></html>\n";
    int article = 0;
    while (html.size() + tail.size() < bytes) {
        const std::string link = "https://news.example.com/r/" + std::to_string(seed) + "/" +
                                 std::to_string(article++) + "?utm_source=mail&amp;utm_medium=email";
        html +=
            "<tr><td style=\"padding:16px 24px;font-family:Arial,Helvetica,sans-serif;color:#333333\">"
            "<h2 style=\"margin:0 0 8px;font-size:20px;color:" +
            words.colour() + "\">" + words.sentence(4) +
            "</h2><p style=\"margin:0 0 12px;line-height:1.5\">" + words.sentence(12) + " <a href=\"" + link +
            "\" style=\"color:#1a73e8\">" + words.sentence(3) + "</a> " + words.sentence(9) + " <b>" +
            words.word() + "</b> " + words.sentence(7) +
            "</p><table cellpadding=\"0\" cellspacing=\"0\"><tr><td width=\"130\"><img src=\"https://img." +
            "example.com/" + std::to_string(article) + ".jpg\" width=\"120\" height=\"80\" alt=\"" +
            words.sentence(2) +
            "\" style=\"display:block;border:0\"></td><td valign=\"top\"><font face=\"Arial\" " +
            "size=\"2\" color=\"#555555\">" + words.sentence(15) + "</font></td></tr></table></td></tr>\n";
    }
    return html + tail;
}

// What Outlook writes: Word's paragraphs and spans, conditional comments, VML and o:p elements.
inline std::string outlook(std::size_t bytes, std::uint32_t seed = 2) {
    MailWords words(seed);
    std::string html =
        "<html xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
        "xmlns:w=\"urn:schemas-microsoft-com:office:word\"><head><meta http-equiv=Content-Type "
        "content=\"text/html; charset=utf-8\"><!--[if gte mso 9]><xml><o:OfficeDocumentSettings><o:AllowPNG/>"
        "</o:OfficeDocumentSettings></xml><![endif]--><style><!--\n/* Font Definitions */\n@font-face "
        "{font-family:\"Calibri\";}\np.MsoNormal, li.MsoNormal {margin:0cm;font-size:11.0pt;"
        "font-family:\"Calibri\",sans-serif;}\n--></style></head>\n<body lang=EN-GB link=\"#0563C1\" "
        "vlink=\"#954F72\" style='word-wrap:break-word'><div class=WordSection1>\n";
    const std::string tail = "</div></body></html>\n";
    int paragraph = 0;
    while (html.size() + tail.size() < bytes) {
        if (++paragraph % 9 == 0) {
            html += "<div style='border:none;border-top:solid #E1E1E1 1.0pt;padding:3.0pt 0cm 0cm 0cm'>"
                    "<p class=MsoNormal><b><span lang=EN-US>From:</span></b><span lang=EN-US> " +
                    words.word() + " &lt;" + words.word() +
                    "@example.com&gt;<br><b>Sent:</b> Monday, 4 March " + "2024 09:00<br><b>Subject:</b> " +
                    words.sentence(4) +
                    "<o:p></o:p></span></p></div>\n"
                    "<p class=MsoNormal><o:p>&nbsp;</o:p></p>\n";
        } else if (paragraph % 13 == 0) {
            html += "<!--[if gte vml 1]><v:rect style='width:120pt;height:40pt' fillcolor=\"#4472C4\" "
                    "stroked=\"f\"><v:textbox>" +
                    words.sentence(3) + "</v:textbox></v:rect><![endif]--><![if !vml]><p class=MsoNormal>" +
                    words.sentence(3) + "<o:p></o:p></p><![endif]>\n";
        } else {
            html +=
                "<p class=MsoNormal><span style='font-size:11.0pt;font-family:\"Calibri\",sans-serif;color:" +
                words.colour() + "'>" + words.sentence(18) + " <b>" + words.word() + "</b> " +
                words.sentence(10) + "<o:p></o:p></span></p>\n";
        }
    }
    return html + tail;
}

// A long thread: each reply quotes the one before, one level deeper.
inline std::string thread(std::size_t bytes, std::uint32_t seed = 3) {
    MailWords words(seed);
    const std::size_t levels = 40;
    const std::size_t perLevel = bytes / levels;
    std::string html = "<html><body>";
    std::string closing = "</body></html>\n";
    for (std::size_t level = 0; level < levels; ++level) {
        const std::size_t start = html.size();
        html += "<div dir=\"ltr\">";
        while (html.size() - start < perLevel)
            html += "<div>" + words.sentence(14) + "</div><div><br></div>";
        html +=
            "</div><br><div class=\"gmail_quote\"><div dir=\"ltr\" class=\"gmail_attr\">On Mon, 4 Mar "
            "2024 at 09:" +
            std::to_string(level % 60) + ", " + words.word() + " &lt;" + words.word() +
            "@example.com&gt; wrote:<br></div><blockquote class=\"gmail_quote\" style=\"margin:0px 0px 0px "
            "0.8ex;border-left:1px solid rgb(204,204,204);padding-left:1ex\">";
        closing = "</blockquote></div>" + closing;
    }
    return html + "<div>" + words.sentence(8) + "</div>" + closing;
}

// A report: a data table with a head, every cell closed.
inline std::string report(std::size_t bytes, std::uint32_t seed = 4) {
    MailWords words(seed);
    std::string html =
        "<html><body><h1>Weekly report</h1><p>" + words.sentence(20) +
        "</p><table border=\"1\" cellpadding=\"4\" style=\"border-collapse:collapse\"><thead><tr>"
        "<th>Item</th><th>Owner</th><th>Count</th><th>Total</th><th>State</th></tr></thead><tbody>\n";
    const std::string tail = "</tbody></table><p>" + words.sentence(10) + "</p></body></html>\n";
    int row = 0;
    while (html.size() + tail.size() < bytes) {
        ++row;
        html += "<tr class=\"" + std::string(row % 2 ? "odd" : "even") + "\"><td>" + words.word() + "-" +
                std::to_string(row) + "</td><td>" + words.word() + "</td><td align=\"right\">" +
                std::to_string(words.below(1000)) + "</td><td align=\"right\">" +
                std::to_string(words.below(100000)) + ".00</td><td><span style=\"color:" + words.colour() +
                "\">" + words.word() + "</span></td></tr>\n";
    }
    return html + tail;
}

// A sheet exported as valid HTML that leaves out the optional end tags of cells and rows.
inline std::string sheet(std::size_t bytes) {
    return filled("<table><tr><th>Host<th>Disk<th>State", "<tr><td>h1<td>disk<td>OK", bytes);
}

// A mailing list digest: topics, their messages and links.
inline std::string digest(std::size_t bytes, std::uint32_t seed = 5) {
    MailWords words(seed);
    std::string html = "<html><body><h2>Today's topics</h2><ol>";
    for (int i = 0; i < 12; ++i)
        html += "<li><a href=\"#t" + std::to_string(i) + "\">" + words.sentence(5) + "</a></li>";
    html += "</ol>\n";
    const std::string tail =
        "<hr><p>To unsubscribe, <a href=\"https://lists.example.com/u\">follow this link</a>."
        "</p></body></html>\n";
    int message = 0;
    while (html.size() + tail.size() < bytes) {
        ++message;
        html += "<hr><h3 id=\"t" + std::to_string(message % 12) + "\">Message " + std::to_string(message) +
                "</h3><p><b>From:</b> " + words.word() + "@example.com<br><b>Subject:</b> " +
                words.sentence(4) + "</p><p>" + words.sentence(25) + "</p><blockquote>" + words.sentence(12) +
                "</blockquote><ul><li>" + words.sentence(6) +
                "</li><li><a href=\"https://lists.example.com/m/" + std::to_string(message) + "\">" +
                words.sentence(3) + "</a></li></ul>\n";
    }
    return html + tail;
}

// Old clients' markup: a font for the whole mail and one left open in each paragraph, which a
// browser opens again in every paragraph after it.
inline std::string oldClientSoup(std::size_t bytes, std::uint32_t seed = 6) {
    MailWords words(seed);
    std::string html = "<HTML><BODY><FONT FACE=\"Arial\" SIZE=2>\n";
    const std::string tail = "</FONT></BODY></HTML>\n";
    while (html.size() + tail.size() < bytes)
        html += "<P><FONT COLOR=" + words.colour() + ">" + words.sentence(50) + "</P>\n";
    return html + tail;
}

struct MailShape {
    const char* name;
    std::string (*html)(std::size_t bytes);
    // Shaped as real mail is, as opposed to written to make the parser work.
    bool real;
};

// Every shape, each sized to about `bytes`.
inline const std::vector<MailShape>& mailShapes() {
    static const std::vector<MailShape> shapes{
        // MathML that keeps its children MathML, with deep unknown elements and end tags that close
        // nothing.
        {"mglyph in mi", [](std::size_t b) { return filled("<math><mi><mglyph>", "<f></h></h>", b); }, false},
        {"malignmark in mi", [](std::size_t b) { return filled("<math><mi><malignmark>", "<f></h></h>", b); },
         false},
        {"mglyph in mo", [](std::size_t b) { return filled("<math><mo><mglyph>", "<f></h></h>", b); }, false},
        {"mglyph in mn", [](std::size_t b) { return filled("<math><mn><mglyph>", "<f></h></h>", b); }, false},
        {"mglyph in ms", [](std::size_t b) { return filled("<math><ms><mglyph>", "<f></h></h>", b); }, false},
        {"mglyph in mtext", [](std::size_t b) { return filled("<math><mtext><mglyph>", "<f></h></h>", b); },
         false},
        {"annotation-xml without encoding",
         [](std::size_t b) { return filled("<math><annotation-xml>", "<f></h></h>", b); }, false},
        // End tags that search the whole stack of open elements, each.
        {"list item ends under spans",
         [](std::size_t b) { return filled(repeatedText(7900, "<span>"), "</li>", b); }, false},
        {"unknown ends under spans",
         [](std::size_t b) { return filled(repeatedText(7900, "<span>"), "</x>", b); }, false},
        {"unknown ends in svg",
         [](std::size_t b) { return filled("<svg>" + repeatedText(7900, "<g>"), "</x>", b); }, false},
        {"heading ends under spans",
         [](std::size_t b) { return filled(repeatedText(7900, "<span>"), "</h1>", b); }, false},
        {"division ends under spans",
         [](std::size_t b) { return filled(repeatedText(7900, "<span>"), "</div>", b); }, false},
        {"empty tables", [](std::size_t b) { return filled("", "<table></table>", b); }, false},
        {"paragraphs under divisions",
         [](std::size_t b) { return filled(repeatedText(4444, "<div>"), "<p>x</p>", b); }, false},
        // Attributes the parser compares with each other.
        {"one element's attributes",
         [](std::size_t b) {
             std::string html = "<p";
             for (int i = 0; html.size() + 2 < b; ++i)
                 html += " a" + std::to_string(i);
             return html + ">x";
         },
         false},
        {"formatting sharing attributes",
         [](std::size_t b) {
             std::string attributes;
             for (int i = 0; i < 2000; ++i)
                 attributes += " a" + std::to_string(i);
             return filled("", "<b" + attributes + ">x", b);
         },
         false},
        // Small parts that each make nodes.
        {"text between comments", [](std::size_t b) { return filled("", "x<!---->", b); }, false},
        {"formatting in front of a table", [](std::size_t b) { return filled("<table>", "<b>x</b>", b); },
         false},
        {"paragraphs", [](std::size_t b) { return filled("", "<p>x</p>", b); }, false},
        {"links", [](std::size_t b) { return filled("", "<a href=\"https://e.com/x\">l</a>", b); }, false},
        {"options", [](std::size_t b) { return filled("<select>", "<option>x", b); }, false},
        {"line breaks", [](std::size_t b) { return filled("", "x<br>", b); }, false},
        // The shapes of the rounds before.
        {"reopened formatting", [](std::size_t b) { return filled(reopenedFormatting(3000, 0), "<p>x", b); },
         false},
        {"cells outside a table",
         [](std::size_t b) { return filled("", "<td>" + repeatedText(500, "<div>"), b); }, false},
        {"unknown end tags", [](std::size_t b) { return filled("", "<t><u></t>", b); }, false},
        {"reopened long attributes",
         [](std::size_t b) {
             std::string html = "<p>";
             for (int i = 0; i < 3; ++i)
                 html += "<b class=\"" + std::to_string(i) + std::string(20000, 'a') + "\">";
             return filled(html, "<p>" + std::string(40, 'x'), b);
         },
         false},
        {"links left open", [](std::size_t b) { return filled("", "<a>", b); }, false},
        {"cells of six formatting elements",
         [](std::size_t b) { return filled("<table><tr>", "<td><b><i><u><s><em><strong>x", b); }, false},
        {"one-digit cells without end tags",
         [](std::size_t b) { return filled("<table>", "<tr><td>1<td>2", b); }, false},
        {"old client", [](std::size_t b) { return oldClientSoup(b); }, true},
        {"sheet without end tags", [](std::size_t b) { return sheet(b); }, true},
        {"newsletter", [](std::size_t b) { return newsletter(b); }, true},
        {"Outlook", [](std::size_t b) { return outlook(b); }, true},
        {"thread", [](std::size_t b) { return thread(b); }, true},
        {"report", [](std::size_t b) { return report(b); }, true},
        {"digest", [](std::size_t b) { return digest(b); }, true},
    };
    return shapes;
}

// 32 mails of real shapes and sizes, from 20 KB to 400 KB.
inline std::vector<std::string> realisticCorpus() {
    std::vector<std::string> mails;
    for (std::uint32_t i = 0; i < 32; ++i) {
        const std::size_t bytes = 20000 + (i * 7919 % 32) * 12000;
        switch (i % 8) {
        case 0:
        case 1:
            mails.push_back(newsletter(bytes, i));
            break;
        case 2:
            mails.push_back(outlook(bytes, i));
            break;
        case 3:
            mails.push_back(thread(bytes, i));
            break;
        case 4:
            mails.push_back(report(bytes, i));
            break;
        case 5:
            mails.push_back(sheet(bytes));
            break;
        case 6:
            mails.push_back(digest(bytes, i));
            break;
        default:
            mails.push_back(oldClientSoup(bytes, i));
            break;
        }
    }
    return mails;
}

} // namespace corvane::testing_html
