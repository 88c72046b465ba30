// The compiled-in microcode database: the known RSP microcode builds, and the text and data
// tables that name them by the XXH3-64 of prefixes of their segments as they lie in RDRAM.
#include <algorithm>
#include <iterator>

#include "emulation/gbi.hpp"

namespace Tessera {

namespace {

// Flags: lite, noNearClipping, rejection, hVariant; then pointLighting.
constexpr GBIDescriptor descriptors[GBIDescriptorCount] = {
    {2, {0, 0, 0, 0}, 0}, // D001
    {2, {0, 0, 0, 0}, 0}, // D002
    {2, {0, 0, 0, 0}, 0}, // D003
    {2, {0, 0, 0, 0}, 0}, // D004
    {2, {0, 0, 0, 0}, 0}, // D005
    {2, {0, 1, 0, 0}, 0}, // D006
    {0, {0, 1, 0, 0}, 0}, // D007
    {2, {0, 1, 0, 0}, 0}, // D008
    {2, {0, 1, 0, 0}, 0}, // D009
    {2, {0, 0, 0, 0}, 0}, // D010
    {2, {0, 0, 0, 0}, 0}, // D011
    {2, {0, 0, 0, 0}, 0}, // D012
    {2, {0, 0, 0, 0}, 0}, // D013
    {2, {0, 0, 0, 0}, 0}, // D014
    {2, {0, 0, 0, 0}, 0}, // D015
    {4, {0, 0, 0, 0}, 0}, // D016
    {3, {0, 0, 0, 0}, 0}, // D017
    {5, {0, 0, 0, 0}, 0}, // D018
    {6, {0, 0, 0, 0}, 0}, // D019
    {6, {1, 0, 0, 0}, 0}, // D020
    {6, {0, 0, 0, 0}, 0}, // D021
    {6, {0, 0, 0, 0}, 0}, // D022
    {6, {1, 0, 1, 0}, 0}, // D023
    {6, {0, 0, 0, 0}, 0}, // D024
    {6, {0, 0, 0, 0}, 0}, // D025
    {6, {0, 0, 0, 0}, 0}, // D026
    {6, {1, 0, 0, 0}, 0}, // D027
    {6, {1, 0, 0, 0}, 0}, // D028
    {6, {1, 0, 1, 0}, 0}, // D029
    {6, {1, 0, 1, 0}, 0}, // D030
    {6, {1, 0, 0, 0}, 0}, // D031
    {6, {0, 0, 0, 0}, 0}, // D032
    {6, {1, 0, 0, 0}, 0}, // D033
    {6, {1, 0, 1, 0}, 0}, // D034
    {6, {1, 0, 1, 0}, 0}, // D035
    {6, {1, 0, 1, 0}, 0}, // D036
    {0, {0, 0, 0, 0}, 0}, // D037
    {6, {0, 1, 0, 0}, 0}, // D038
    {6, {0, 1, 0, 0}, 0}, // D039
    {6, {1, 1, 0, 0}, 0}, // D040
    {6, {0, 1, 0, 0}, 0}, // D041
    {6, {0, 1, 0, 0}, 0}, // D042
    {6, {0, 1, 0, 0}, 0}, // D043
    {6, {0, 1, 0, 0}, 0}, // D044
    {6, {1, 1, 0, 0}, 0}, // D045
    {6, {1, 1, 0, 0}, 0}, // D046
    {6, {0, 1, 0, 0}, 0}, // D047
    {6, {0, 1, 0, 0}, 0}, // D048
    {6, {1, 1, 0, 0}, 0}, // D049
    {7, {0, 0, 0, 0}, 0}, // D050
    {7, {1, 0, 1, 0}, 0}, // D051
    {0, {1, 0, 1, 0}, 0}, // D052
    {7, {0, 0, 0, 0}, 0}, // D053
    {7, {0, 0, 0, 1}, 0}, // D054
    {7, {0, 0, 0, 0}, 0}, // D055
    {7, {0, 0, 1, 0}, 0}, // D056
    {7, {0, 0, 1, 0}, 0}, // D057
    {7, {1, 0, 1, 0}, 0}, // D058
    {7, {1, 0, 1, 0}, 0}, // D059
    {0, {0, 0, 0, 0}, 0}, // D060
    {7, {0, 0, 0, 0}, 0}, // D061
    {7, {0, 0, 0, 0}, 0}, // D062
    {7, {0, 0, 0, 0}, 0}, // D063
    {7, {0, 0, 1, 0}, 0}, // D064
    {7, {1, 0, 1, 0}, 0}, // D065
    {0, {0, 0, 0, 0}, 0}, // D066
    {7, {0, 0, 0, 0}, 1}, // D067
    {7, {0, 0, 0, 0}, 0}, // D068
    {7, {0, 0, 0, 0}, 0}, // D069
    {7, {1, 0, 1, 0}, 0}, // D070
    {7, {0, 0, 0, 0}, 0}, // D071
    {7, {1, 0, 1, 0}, 0}, // D072
    {7, {0, 1, 0, 0}, 0}, // D073
    {7, {0, 1, 0, 0}, 0}, // D074
    {7, {0, 1, 0, 0}, 0}, // D075
    {0, {0, 1, 0, 0}, 0}, // D076
    {7, {0, 1, 0, 0}, 0}, // D077
    {7, {0, 1, 0, 0}, 0}, // D078
    {7, {0, 1, 0, 0}, 0}, // D079
    {7, {0, 1, 0, 1}, 0}, // D080
    {7, {0, 1, 0, 0}, 0}, // D081
    {7, {0, 1, 0, 0}, 0}, // D082
    {8, {0, 1, 0, 0}, 0}, // D083
    {8, {0, 1, 0, 0}, 1}, // D084
    {8, {0, 1, 0, 0}, 1}, // D085
    {0, {0, 0, 0, 0}, 0}, // D086
    {0, {0, 0, 0, 0}, 0}, // D087
    {0, {0, 0, 0, 0}, 0}, // D088
    {0, {0, 0, 0, 0}, 0}, // D089
    {9, {0, 0, 0, 0}, 0}, // D090
    {9, {0, 0, 0, 0}, 0}, // D091
    {9, {0, 0, 0, 0}, 0}, // D092
    {9, {0, 0, 0, 0}, 0}, // D093
    {10, {0, 0, 0, 0}, 0}, // D094
    {10, {0, 0, 0, 0}, 0}, // D095
    {10, {0, 0, 0, 0}, 0}, // D096
    {10, {0, 0, 0, 0}, 0}, // D097
    {10, {0, 0, 0, 0}, 0}, // D098
    {10, {0, 0, 0, 0}, 0}, // D099
    {10, {0, 0, 0, 0}, 0}, // D100
    {10, {0, 0, 0, 0}, 0}, // D101
    {0, {0, 0, 0, 0}, 0}, // D102
    {0, {0, 0, 0, 0}, 0}, // D103
    {0, {0, 0, 0, 0}, 0}, // D104
    {0, {0, 0, 0, 0}, 0}, // D105
    {0, {0, 0, 0, 0}, 0}, // D106
    {11, {0, 0, 0, 0}, 0}, // D107
    {0, {0, 0, 0, 0}, 0}, // D108
    {11, {0, 0, 0, 0}, 0}, // D109
    {0, {0, 0, 0, 0}, 0}, // D110
};

// A row holds a prefix size, the hash of that prefix, the descriptors it stands for and their
// count, which has to match the pointers listed. Size and hash belong together, so changing a size
// means computing the hash anew. Indices start at zero while the D labels start at one:
// descriptors[85] is D086. Inserting a descriptor in the middle would therefore shift what the
// later rows mean. Builds with the same text share a row, such as the one of size 0x13F8 that
// lists 11, 12 and 13 with count 3; the data table tells them apart.
GBISegment textTable[] = {
    {0xEA0, 0x76CC0F7EDCB9D6ADULL, {&descriptors[85]}, 1},
    {0xEA0, 0x129C21833F31999DULL, {&descriptors[86]}, 1},
    {0xED0, 0xE4910220BE1D53D7ULL, {&descriptors[87]}, 1},
    {0xED0, 0x56E22D6B0FE5BDEEULL, {&descriptors[88]}, 1},
    {0xF68, 0x75A9F04BCF222D6AULL, {&descriptors[102]}, 1},
    {0xFA8, 0xCD640EC520D9F1E0ULL, {&descriptors[101]}, 1},
    {0xFF0, 0xCFAEE316F8AF900CULL, {&descriptors[103], &descriptors[104]}, 2},
    {0xFF0, 0xC8D5E51F62D4F740ULL, {&descriptors[105]}, 1},
    {0x10B0, 0xE8028E4BC6529E6EULL, {&descriptors[109]}, 1},
    {0x1188, 0x4AEEB7B9E57E2D2EULL, {&descriptors[50]}, 1},
    {0x1188, 0x2E8975DFB266FFA1ULL, {&descriptors[51]}, 1},
    {0x1188, 0x462D273E7C98CAC7ULL, {&descriptors[55], &descriptors[56]}, 2},
    {0x1188, 0x87A4C67F1885E875ULL, {&descriptors[57], &descriptors[58]}, 2},
    {0x1188, 0x6F800A00CF591778ULL, {&descriptors[59]}, 1},
    {0x1188, 0xB9FBB8E71F72B596ULL, {&descriptors[63]}, 1},
    {0x1188, 0x5235C026EC14B4FBULL, {&descriptors[64]}, 1},
    {0x1190, 0xA2F9906594260FD4ULL, {&descriptors[106]}, 1},
    {0x1190, 0x019210E4F59B27C1ULL, {&descriptors[107]}, 1},
    {0x1190, 0x60B6BA671EE6F1F6ULL, {&descriptors[108]}, 1},
    {0x1198, 0x3B23DFF75831391CULL, {&descriptors[69]}, 1},
    {0x1198, 0xD5E0AABE069BA75CULL, {&descriptors[71]}, 1},
    {0x1230, 0x5762888C48511FB7ULL, {&descriptors[22]}, 1},
    {0x1370, 0xB15C4DE0C3534F47ULL, {&descriptors[49]}, 1},
    {0x1370, 0xCFCF197526613F82ULL, {&descriptors[72]}, 1},
    {0x1378, 0xC2AE06B691610132ULL, {&descriptors[65]}, 1},
    {0x1390, 0xF2931E7E69049A7AULL, {&descriptors[52]}, 1},
    {0x1390, 0x15C2462591E78D2BULL, {&descriptors[53]}, 1},
    {0x1390, 0xBA192DFA28437D3DULL, {&descriptors[54]}, 1},
    {0x1390, 0x0B8FE363267ADCB4ULL, {&descriptors[60]}, 1},
    {0x1390, 0x8C1C9814E75E1B4BULL, {&descriptors[61]}, 1},
    {0x1390, 0xCF55FAE288BFE48DULL, {&descriptors[62]}, 1},
    {0x1390, 0xDF624201BC21895EULL, {&descriptors[73]}, 1},
    {0x1390, 0x0856C0CA45B9ABC4ULL, {&descriptors[74]}, 1},
    {0x1390, 0x07287E3B3682EFBBULL, {&descriptors[75]}, 1},
    {0x1390, 0x150739719E00ADD0ULL, {&descriptors[76]}, 1},
    {0x1390, 0xA4686FA3C97AD3CCULL, {&descriptors[77]}, 1},
    {0x1390, 0x4C12DAE0534D7135ULL, {&descriptors[78]}, 1},
    {0x1390, 0x35D374BE816BC7DAULL, {&descriptors[79]}, 1},
    {0x1390, 0x1A24186AD41D2568ULL, {&descriptors[82]}, 1},
    {0x13A0, 0x2DAE911B08F94FCFULL, {&descriptors[20], &descriptors[21]}, 2},
    {0x13A0, 0xD734CFD78F6CCD45ULL, {&descriptors[67]}, 1},
    {0x13A0, 0x0A4F40D3A58CB674ULL, {&descriptors[68]}, 1},
    {0x13A0, 0xA7B96A2FC8C94E60ULL, {&descriptors[70]}, 1},
    {0x13A0, 0xBA58701614D1A902ULL, {&descriptors[80]}, 1},
    {0x13A0, 0x9BF34794D785E01BULL, {&descriptors[81]}, 1},
    {0x13C0, 0x600945CCAE7BFEC8ULL, {&descriptors[37], &descriptors[38]}, 2},
    {0x13C8, 0x57AF272D794B1706ULL, {&descriptors[29]}, 1},
    {0x13C8, 0x9CA29A9ADD6CFC0BULL, {&descriptors[35]}, 1},
    {0x13D0, 0x1BEA638E869B0195ULL, {&descriptors[28]}, 1},
    {0x13D0, 0xDE1E6BCF9EBFBAE9ULL, {&descriptors[33]}, 1},
    {0x13D0, 0xBDC34FD53910D3CCULL, {&descriptors[34]}, 1},
    {0x13E0, 0x28825EEF49EE29CFULL, {&descriptors[18]}, 1},
    {0x13E8, 0x5FB61B550CB0D50AULL, {&descriptors[39]}, 1},
    {0x13F8, 0xDF4FFEDA859B3E81ULL, {&descriptors[6]}, 1},
    {0x13F8, 0x7D8EB8BDCAE7DF81ULL, {&descriptors[11], &descriptors[12], &descriptors[13]}, 3},
    {0x1400, 0x34EAA6E921BCF1B2ULL, {&descriptors[1], &descriptors[2], &descriptors[3]}, 3},
    {0x1400, 0x2963554DB650E3B2ULL, {&descriptors[14]}, 1},
    {0x1408, 0x9C0926F5E466BE70ULL, {&descriptors[0]}, 1},
    {0x1408, 0x3E05E9BBE814C700ULL, {&descriptors[4]}, 1},
    {0x1408, 0xF50165C013FCB8A2ULL, {&descriptors[10]}, 1},
    {0x1410, 0xF1CC01CCC3607D27ULL, {&descriptors[19]}, 1},
    {0x1418, 0x8E49F8C85F8D80CBULL, {&descriptors[7]}, 1},
    {0x1418, 0x4039FC02BC24A2F3ULL, {&descriptors[9]}, 1},
    {0x1418, 0xAEBF9966DD0486DDULL, {&descriptors[15]}, 1},
    {0x1420, 0xEDA47A4C2B7E69F8ULL, {&descriptors[16]}, 1},
    {0x1428, 0x3343EA81180A60EAULL, {&descriptors[5]}, 1},
    {0x1428, 0x048153ADD9701E33ULL, {&descriptors[8]}, 1},
    {0x1430, 0x547A4F6CEDE3C737ULL, {&descriptors[17]}, 1},
    {0x1430, 0x9A7772037D709388ULL, {&descriptors[23], &descriptors[24]}, 2},
    {0x1430, 0x2BDA7A08A7E967D7ULL, {&descriptors[25]}, 1},
    {0x1430, 0x631C3DEB122D3D90ULL, {&descriptors[26], &descriptors[27]}, 2},
    {0x1430, 0x777E1616FEE67AEDULL, {&descriptors[30]}, 1},
    {0x1430, 0xAC03DE5B7B1E710FULL, {&descriptors[31]}, 1},
    {0x1430, 0x158A39AE852C6A07ULL, {&descriptors[32]}, 1},
    {0x1430, 0xEE7CC90B5F7AB1D9ULL, {&descriptors[36]}, 1},
    {0x1430, 0x454B7C0482C64F7FULL, {&descriptors[40], &descriptors[41], &descriptors[42]}, 3},
    {0x1430, 0xB9D3CD38EEE33417ULL, {&descriptors[43]}, 1},
    {0x1430, 0xB5535AFA4144CE0BULL, {&descriptors[44], &descriptors[45]}, 2},
    {0x1430, 0xA0132D3A6104A582ULL, {&descriptors[47]}, 1},
    {0x1430, 0x81182AB598274EE9ULL, {&descriptors[48]}, 1},
    {0x14B0, 0xEC5D1D98AEB0EFF6ULL, {&descriptors[46]}, 1},
    {0x1630, 0x4588323F6F7E7720ULL, {&descriptors[66]}, 1},
    {0x1630, 0xF5EE0949F308CFE3ULL, {&descriptors[83]}, 1},
    {0x1630, 0x7502444D3DDBD4BFULL, {&descriptors[84]}, 1},
    {0x17E0, 0x5034E426AA0213E3ULL, {&descriptors[89]}, 1},
    {0x17E0, 0x24E4DE8F087EEF34ULL, {&descriptors[90]}, 1},
    {0x17E0, 0xE3AABE6D3AA1DC84ULL, {&descriptors[91]}, 1},
    {0x17E0, 0x874A5915C0C4C8A8ULL, {&descriptors[92]}, 1},
    {0x18C0, 0xB524D27BED87DE3AULL, {&descriptors[93]}, 1},
    {0x18C0, 0x7F6DEA6A33FF67BDULL, {&descriptors[94], &descriptors[95], &descriptors[96]}, 3},
    {0x18C0, 0x252C09A4BBB2F9D3ULL, {&descriptors[97]}, 1},
    {0x18C0, 0x9300F34F3B438634ULL, {&descriptors[98]}, 1},
    {0x18D0, 0x1B84EB8DEF3DC2E7ULL, {&descriptors[99]}, 1},
    {0x18D0, 0xDD4DDB087A3CAC5EULL, {&descriptors[100]}, 1},
};

// Rows have the same form as in the text table. Each descriptor stands in exactly one row of
// either table, and no two descriptors share both rows, so a text match and a data match together
// leave one build. The text row with 23 and 24 and the data row with 23 and 25 have only 23 in
// common. It works the other way round too: 85 and 86 share a data row but have a text row each. A
// new entry has to keep this rule, or two builds could no longer be told apart.
GBISegment dataTable[] = {
    {0x390, 0xB3108E4928CB6B1DULL, {&descriptors[93]}, 1},
    {0x390, 0x47829093527F366BULL, {&descriptors[94]}, 1},
    {0x390, 0x01DE3936615B8C9CULL, {&descriptors[97]}, 1},
    {0x390, 0x507670688A6E0671ULL, {&descriptors[95]}, 1},
    {0x390, 0xB0FA15F7CFBB1978ULL, {&descriptors[96]}, 1},
    {0x390, 0x50EF0DFBD3A8CD0FULL, {&descriptors[98]}, 1},
    {0x390, 0x123C6688307483B6ULL, {&descriptors[99]}, 1},
    {0x390, 0x4143792286C20CFFULL, {&descriptors[100]}, 1},
    {0x3B0, 0x33FF4026CF6458F5ULL, {&descriptors[51]}, 1},
    {0x3C0, 0x59EE4D449CA1F9AFULL, {&descriptors[89]}, 1},
    {0x3C0, 0x14A890EC7B06F2E9ULL, {&descriptors[90]}, 1},
    {0x3C0, 0x7A9811CF7E7FCCCFULL, {&descriptors[91]}, 1},
    {0x3C0, 0x2018F33CBC3E2818ULL, {&descriptors[92]}, 1},
    {0x3F0, 0x58F659DEBA493C69ULL, {&descriptors[106]}, 1},
    {0x3F0, 0x772E4F4BD7F82DEFULL, {&descriptors[107]}, 1},
    {0x3F0, 0xE261C98A63863DB4ULL, {&descriptors[108]}, 1},
    {0x400, 0x8F5D64011662220CULL, {&descriptors[109]}, 1},
    {0x410, 0xE967951D7760E73CULL, {&descriptors[50]}, 1},
    {0x410, 0x9AB5B5144A3BD300ULL, {&descriptors[55]}, 1},
    {0x410, 0x7BF113F398B8301CULL, {&descriptors[57]}, 1},
    {0x410, 0xD3135F48A08C1982ULL, {&descriptors[56]}, 1},
    {0x410, 0x47BA278DD7DB79EBULL, {&descriptors[58]}, 1},
    {0x410, 0x14F9D11C0F58AFB5ULL, {&descriptors[63]}, 1},
    {0x410, 0x25A00931C3C2A573ULL, {&descriptors[64]}, 1},
    {0x410, 0xCE0DAA8259433956ULL, {&descriptors[69]}, 1},
    {0x410, 0x2869DC3116DEA560ULL, {&descriptors[71]}, 1},
    {0x420, 0x3BF767E62B44ABC6ULL, {&descriptors[49]}, 1},
    {0x420, 0xB2C65790C7A8D338ULL, {&descriptors[52]}, 1},
    {0x420, 0x4484B6D3398C3B6CULL, {&descriptors[53]}, 1},
    {0x420, 0xF71B0A57D680F2B3ULL, {&descriptors[54]}, 1},
    {0x420, 0xD4619CEDD1213E15ULL, {&descriptors[60]}, 1},
    {0x420, 0xF8649121FAB40A06ULL, {&descriptors[61]}, 1},
    {0x420, 0x3D4CAB9C82AD3772ULL, {&descriptors[62]}, 1},
    {0x420, 0xD381B0139965EE5CULL, {&descriptors[65]}, 1},
    {0x420, 0xB411ADC06FAA9D83ULL, {&descriptors[66]}, 1},
    {0x420, 0x58BA836DE5C3B968ULL, {&descriptors[67]}, 1},
    {0x420, 0x1D0B2B02F7C09D84ULL, {&descriptors[68]}, 1},
    {0x420, 0x5FB335C8CDF86F48ULL, {&descriptors[70]}, 1},
    {0x420, 0x38FF0FE9D7CFBD34ULL, {&descriptors[72]}, 1},
    {0x420, 0x2E3B70A49807BF89ULL, {&descriptors[73]}, 1},
    {0x420, 0xE57A61CA7770A4EAULL, {&descriptors[74]}, 1},
    {0x420, 0xD62BDC3A200CBB35ULL, {&descriptors[75]}, 1},
    {0x420, 0xD415349186DC365CULL, {&descriptors[76]}, 1},
    {0x420, 0x806BEAF49F944E89ULL, {&descriptors[77]}, 1},
    {0x420, 0x3BE3FAD9073FEB78ULL, {&descriptors[78]}, 1},
    {0x420, 0xE762274AB4B747CDULL, {&descriptors[79]}, 1},
    {0x420, 0x3E29DC0570E8B835ULL, {&descriptors[80]}, 1},
    {0x420, 0x8309F513B20C9040ULL, {&descriptors[81]}, 1},
    {0x420, 0xE3E5C20BC750105EULL, {&descriptors[82]}, 1},
    {0x420, 0x002D7FA254ABD8E7ULL, {&descriptors[83]}, 1},
    {0x420, 0x6069A2803CB39E66ULL, {&descriptors[84]}, 1},
    {0x430, 0xD7D5F81345FC5310ULL, {&descriptors[59]}, 1},
    {0x800, 0xEEB10D73400213B3ULL, {&descriptors[0]}, 1},
    {0x800, 0x49651E384B48F694ULL, {&descriptors[1]}, 1},
    {0x800, 0x1A736198F90E81C5ULL, {&descriptors[2]}, 1},
    {0x800, 0x1798191D01F4D743ULL, {&descriptors[5]}, 1},
    {0x800, 0x40C193AB87AD57AFULL, {&descriptors[6]}, 1},
    {0x800, 0xECD447C4539036A6ULL, {&descriptors[7]}, 1},
    {0x800, 0xE6332A7A1278B05DULL, {&descriptors[8]}, 1},
    {0x800, 0x6D784F182608475DULL, {&descriptors[3]}, 1},
    {0x800, 0xD17ED94BB63DC244ULL, {&descriptors[9]}, 1},
    {0x800, 0x89E9CDC032C3F810ULL, {&descriptors[13]}, 1},
    {0x800, 0x276AC049785A7E70ULL, {&descriptors[10], &descriptors[4]}, 2},
    {0x800, 0x880FCE853CE3E422ULL, {&descriptors[11]}, 1},
    {0x800, 0xF6D6112068370B46ULL, {&descriptors[12]}, 1},
    {0x800, 0x53AF11FA4205F4E7ULL, {&descriptors[14]}, 1},
    {0x800, 0x72AD2373CEC74AA7ULL, {&descriptors[15]}, 1},
    {0x800, 0xB2152361A81ED3B0ULL, {&descriptors[16]}, 1},
    {0x800, 0x3E7A693EA9A18E45ULL, {&descriptors[17]}, 1},
    {0x800, 0x4BB61D72241EFD23ULL, {&descriptors[18]}, 1},
    {0x800, 0x58641378A6D4FF0CULL, {&descriptors[19]}, 1},
    {0x800, 0x1D53DE103B933358ULL, {&descriptors[20]}, 1},
    {0x800, 0x478F5508A96A070BULL, {&descriptors[22]}, 1},
    {0x800, 0xCE617F2A645340F4ULL, {&descriptors[21]}, 1},
    {0x800, 0x4B5FDED20C137EC1ULL, {&descriptors[23], &descriptors[25]}, 2},
    {0x800, 0xCCF255DEB0FAA63DULL, {&descriptors[26]}, 1},
    {0x800, 0x484C6940F5072C39ULL, {&descriptors[28]}, 1},
    {0x800, 0x914E659B39FAE202ULL, {&descriptors[29]}, 1},
    {0x800, 0x360E69EA3E9EB6B7ULL, {&descriptors[30]}, 1},
    {0x800, 0x312E7A6E9F144186ULL, {&descriptors[46]}, 1},
    {0x800, 0x3828B4F75B0A0E6AULL, {&descriptors[31]}, 1},
    {0x800, 0x4A9D9C1BBFFEA48DULL, {&descriptors[24]}, 1},
    {0x800, 0xEDDB46181FE78DE8ULL, {&descriptors[32]}, 1},
    {0x800, 0x2773FDFC5E62C0B0ULL, {&descriptors[27]}, 1},
    {0x800, 0x6BD0FEA8C97D3442ULL, {&descriptors[33]}, 1},
    {0x800, 0x2A042AE973C2E3ABULL, {&descriptors[34]}, 1},
    {0x800, 0x50D70B247E16A681ULL, {&descriptors[35]}, 1},
    {0x800, 0x6BF03BD84C267741ULL, {&descriptors[36]}, 1},
    {0x800, 0xC3131EA8EB614FE3ULL, {&descriptors[37]}, 1},
    {0x800, 0xD19BE2945518BDA8ULL, {&descriptors[38]}, 1},
    {0x800, 0x43B301361EBFD848ULL, {&descriptors[39]}, 1},
    {0x800, 0xEACD63EAECAF00B5ULL, {&descriptors[40], &descriptors[43]}, 2},
    {0x800, 0xA5E20037AB033BE2ULL, {&descriptors[44]}, 1},
    {0x800, 0x2A0468F401EEBDFAULL, {&descriptors[41]}, 1},
    {0x800, 0xEC283C51058DB925ULL, {&descriptors[47]}, 1},
    {0x800, 0xCCB420ED1CC65F3FULL, {&descriptors[42]}, 1},
    {0x800, 0x9C7395BAB35E1E49ULL, {&descriptors[48]}, 1},
    {0x800, 0x73678EC81B2D0D1FULL, {&descriptors[45]}, 1},
    {0x800, 0x4B2D1A8C46895B0DULL, {&descriptors[101]}, 1},
    {0x800, 0xD15737A2A52F0B12ULL, {&descriptors[102]}, 1},
    {0x800, 0x5C189B2C6243EB6DULL, {&descriptors[103]}, 1},
    {0x800, 0x880EF9B9011CB11EULL, {&descriptors[105]}, 1},
    {0x800, 0x67315143B3DE852EULL, {&descriptors[104]}, 1},
    {0xFC0, 0xDC8A6B7535C3EC67ULL, {&descriptors[85], &descriptors[86]}, 2},
    {0xFC0, 0x6255273A8C5887F3ULL, {&descriptors[87], &descriptors[88]}, 2},
};
} // namespace

// The tables are prepared on the first call and not at program start. Since the database is a
// function-local static, the language runs its initialiser once, and a second thread that arrives
// meanwhile waits until it is done. That matters because the initialiser rearranges the two
// file-level tables in place, which is also why they are not const. Nothing else in this file
// reads them, so all access to the sorted rows should go through this function; code that used a
// table directly could meet it before or during the sort.
const GBIDatabase& builtInGBIDatabase() {
    // Sorted once, by size ascending; rows of one size never share a hash, so their order after
    // the sort does not matter.
    static const GBIDatabase database = [] {
        // Compares sizes only and leaves hash and descriptors out, so two rows of size 0x1430
        // count as equal whatever their hashes are. The comparison has to stay strict: with <= a
        // row would count as less than its equal, which breaks the ordering the standard sort
        // requires and makes its behaviour undefined.
        auto bySize = [](const GBISegment& a, const GBISegment& b) { return a.size < b.size; };
        // The rows as written already run from 0xEA0 up to 0x18D0, so the sort leaves them where
        // they are; it is there so that a row added in the wrong place still ends up in order.
        // Afterwards rows of one size are neighbours, and a single hash of that prefix can be
        // compared with all of them. Moving rows is harmless to their contents, as the pointers in
        // them lead to the descriptor array, which is constant and does not move.
        std::stable_sort(std::begin(textTable), std::end(textTable), bySize);
        // Sorted on its own, as the two tables describe different segments and must not be merged:
        // the data sizes run from 0x390 to 0xFC0 and the text sizes from 0xEA0 to 0x18D0, so the
        // ranges overlap and a size alone doesn't tell which segment a row belongs to. Many rows
        // are equal under this comparison; the size 0x800 alone covers descriptors 0 to 48 and 101
        // to 105. For these only the hash decides.
        std::stable_sort(std::begin(dataTable), std::end(dataTable), bySize);
        // Built only after both sorts, so the database starts out with ordered rows whether it
        // refers to the tables or takes its contents from them. The text table comes first and the
        // data table second; both have the same type, so the compiler would not notice if they
        // were swapped. No row counts are given here, so adding a row to a table needs no change
        // at this place.
        return GBIDatabase{textTable, dataTable};
    }();
    // Every call returns the same object, and calls after the first skip the sorting. The
    // reference stays valid until the statics are destroyed at program exit, so a caller may keep
    // it, but should not use it from the destructor of another static object that might run later.
    return database;
}

// Gives the descriptors in table order, so element 0 is D001 and element 109 is D110. It neither
// needs nor triggers the sorting above and can be called before the database exists. The span
// covers the constant array itself, not a copy, and so stays valid for the whole run. The pointers
// in the table rows lead into the same array, so subtracting the span's data() from one of them
// gives the descriptor's index. The length is GBIDescriptorCount: a row too many fails to compile,
// while a missing one would silently be filled with zeros.
std::span<const GBIDescriptor> builtInGBIDescriptors() { return descriptors; }

} // namespace Tessera
