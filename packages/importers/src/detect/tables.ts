// Tool signatures and packaging rules of the published-package detector.

export type MarkerKind =
  | 'file_exists'
  | 'file_absent'
  | 'dir_exists'
  | 'filename_glob'
  | 'manifest_xpath'
  | 'html_marker'
  | 'js_marker'
  | 'text_marker';

export interface Marker {
  kind: MarkerKind;
  pattern: string;
  flags?: string;
  searchIn?: string[];
  weight: number;
  note: string;
}

export type DetectedTool = 'articulate_storyline' | 'adobe_captivate' | 'articulate_rise' | 'generic_scorm';

export interface ToolSignature {
  id: string;
  tool: DetectedTool;
  layer: 'html' | 'manifest' | 'js_static' | 'file_signature';
  required: Marker[];
  supporting: Marker[];
  negativeGuards?: Marker[];
  baseConfidence: number;
  maxConfidence?: number;
  specificity: number;
}

export type Packaging = 'scorm_2004' | 'scorm_1.2' | 'cmi5' | 'xapi' | 'aicc' | 'unknown' | 'none';
export type RuntimeType = 'scorm' | 'cmi5' | 'xapi' | 'web' | 'unknown';

export interface PackagingRule {
  id: string;
  packaging: Packaging;
  runtimeType: RuntimeType;
  markers: Marker[];
  baseConfidence: number;
  specificity: number;
}

export const DEFAULT_DETECTOR_CONFIG = Object.freeze({
  escalationThreshold: 0.55,
  tieEpsilon: 0.08,
  maxScanBytes: 2_097_152,
  defaultMaxConfidence: 0.99,
});

export const LAUNCH_FILE_PRIORITY = Object.freeze([
  'index_lms.html',
  'index_scorm.html',
  'story.html',
  'story_html5.html',
  'index.html',
  'launch.html',
  'start.html',
]);

const m = (kind: MarkerKind, pattern: string, weight: number, note: string, extra: Partial<Marker> = {}): Marker => ({
  kind,
  pattern,
  weight,
  note,
  ...extra,
});

export const SIGNATURE_TABLE: readonly ToolSignature[] = Object.freeze([
  {
    id: 'storyline.launch_comment',
    tool: 'articulate_storyline',
    layer: 'html',
    specificity: 100,
    baseConfidence: 0.9,
    maxConfidence: 0.99,
    required: [
      m(
        'html_marker',
        String.raw`Created using Storyline\s*[\d\s]*(?:x64)?\s*-\s*https?://(?:www\.)?articulate\.com`,
        0.9,
        'Storyline launch-page comment',
        {
          flags: 'i',
          searchIn: ['story.html', 'story_html5.html', 'index.html', 'index_lms.html'],
        },
      ),
    ],
    supporting: [
      m('js_marker', String.raw`version:\s*3\.\d+\.\d+\.\d+`, 0.05, 'Storyline player version', {
        flags: 'i',
        searchIn: ['story.html', 'story_html5.html'],
      }),
    ],
  },
  {
    id: 'storyline.meta_xml',
    tool: 'articulate_storyline',
    layer: 'manifest',
    specificity: 100,
    baseConfidence: 0.85,
    maxConfidence: 0.99,
    required: [
      m('manifest_xpath', 'meta.xml::/meta/application/@name=Articulate Storyline', 0.85, 'meta.xml names Storyline'),
    ],
    supporting: [m('file_exists', 'story_content/frame.xml', 0.04, 'Storyline frame file')],
  },
  {
    id: 'rise.manifest_org_id',
    tool: 'articulate_rise',
    layer: 'manifest',
    specificity: 100,
    baseConfidence: 0.92,
    maxConfidence: 0.99,
    required: [
      m(
        'manifest_xpath',
        'imsmanifest.xml::/manifest/organizations/organization/@identifier=articulate_rise',
        0.92,
        'Rise organisation id',
      ),
    ],
    supporting: [
      m('dir_exists', 'scormcontent/lib/rise/', 0.03, 'Rise library folder'),
      m('filename_glob', 'scormcontent/lib/player-*.min.js', 0.03, 'Rise player script'),
    ],
  },
  {
    id: 'storyline.runtime_structure',
    tool: 'articulate_storyline',
    layer: 'js_static',
    specificity: 80,
    baseConfidence: 0.8,
    maxConfidence: 0.98,
    required: [
      m(
        'js_marker',
        String.raw`window\.globalProvideData\(\s*['"](?:data|frame|slide|paths)['"]`,
        0.8,
        'Storyline data scripts',
        {
          searchIn: ['html5/data/js/data.js', 'html5/data/js/frame.js', 'html5/data/js/paths.js'],
        },
      ),
    ],
    supporting: [
      m('file_exists', 'story_content/frame.xml', 0.06, 'Storyline frame file'),
      m('dir_exists', 'html5/data/js/', 0.04, 'Storyline data folder'),
      m('file_exists', 'story_content/user.js', 0.03, 'Storyline user scripts'),
    ],
  },
  {
    id: 'captivate.cpm_js',
    tool: 'adobe_captivate',
    layer: 'js_static',
    specificity: 80,
    baseConfidence: 0.82,
    maxConfidence: 0.98,
    required: [
      m('js_marker', String.raw`cp\.CPProjInit\s*=\s*function`, 0.82, 'Captivate project initialiser', {
        searchIn: ['assets/js/CPM.js', 'assets/js/project.js'],
      }),
    ],
    supporting: [
      m('manifest_xpath', 'metadata.xml::contains(FN:Adobe Captivate)', 0.12, 'metadata names Captivate'),
      m('file_exists', 'assets/css/CPLibraryAll.css', 0.03, 'Captivate style library'),
      m('js_marker', String.raw`cp\.imagesJSONCache\d+\s*=`, 0.03, 'Captivate image cache', {
        searchIn: ['dr/imgmd.json', 'dr/img1.json', 'dr/img2.json'],
      }),
    ],
  },
  {
    id: 'captivate.project_txt_v12',
    tool: 'adobe_captivate',
    layer: 'manifest',
    specificity: 80,
    baseConfidence: 0.85,
    maxConfidence: 0.99,
    required: [m('manifest_xpath', 'project.txt::$.metadata.generator=Captivate', 0.85, 'project.txt names Captivate')],
    supporting: [
      m('js_marker', String.raw`cp\.CPProjInit\s*=\s*function|cp\.model\.data`, 0.08, 'Captivate project script', {
        searchIn: ['assets/js/project.js'],
      }),
      m('js_marker', String.raw`cp\.cv\(\s*['"]CaptivateVersion['"]`, 0.04, 'Captivate version call', {
        searchIn: ['assets/js/project.js'],
      }),
      m('dir_exists', 'dist/', 0.02, 'Captivate dist folder'),
    ],
  },
  {
    id: 'rise.bundle_structure',
    tool: 'articulate_rise',
    layer: 'file_signature',
    specificity: 80,
    baseConfidence: 0.7,
    maxConfidence: 0.97,
    required: [m('dir_exists', 'scormcontent/lib/rise/', 0.7, 'Rise library folder')],
    supporting: [
      m('dir_exists', 'scormcontent/lib/learn_dist/', 0.1, 'Rise learner bundle'),
      m('dir_exists', 'scormcontent/lib/mondrian/', 0.1, 'Rise block library'),
      m('js_marker', String.raw`__ENTRY__|__fetchCourse|deserialize\(|__CONFIG__`, 0.08, 'Rise course loader', {
        searchIn: ['scormcontent/index.html'],
      }),
      m('js_marker', String.raw`__jsonp\(\s*"runtime-data\.js"`, 0.08, 'Rise runtime data', {
        searchIn: ['scormcontent/runtime-data.js', 'runtime-data.js'],
      }),
    ],
  },
  {
    id: 'rise.web_root',
    tool: 'articulate_rise',
    layer: 'file_signature',
    specificity: 79,
    baseConfidence: 0.75,
    maxConfidence: 0.95,
    required: [
      m('dir_exists', 'lib/rise/', 0.6, 'Rise library folder'),
      m(
        'js_marker',
        String.raw`__CONFIG__|__fetchCourse|deserialize\(|window\.courseData|__resolveJsonp`,
        0.15,
        'Rise course loader',
        {
          searchIn: ['index.html'],
        },
      ),
    ],
    supporting: [m('dir_exists', 'lib/mondrian/', 0.05, 'Rise block library')],
  },
  {
    id: 'rise.runtime_data',
    tool: 'articulate_rise',
    layer: 'js_static',
    specificity: 78,
    baseConfidence: 0.75,
    maxConfidence: 0.9,
    required: [
      m('js_marker', String.raw`__jsonp\(\s*"runtime-data\.js"`, 0.75, 'Rise runtime data', {
        searchIn: ['runtime-data.js', 'scormcontent/runtime-data.js'],
      }),
    ],
    supporting: [
      m('js_marker', '__CONFIG__', 0.1, 'Rise configuration', { searchIn: ['index.html', 'scormcontent/index.html'] }),
    ],
  },
  {
    // Older Rise exports: the player script sits directly in lib/ (no lib/rise/ folder) and the
    // page holds the course as window.courseData or var data.
    id: 'rise.legacy_player',
    tool: 'articulate_rise',
    layer: 'file_signature',
    specificity: 77,
    baseConfidence: 0.75,
    maxConfidence: 0.95,
    required: [
      m('filename_glob', '**/lib/player-*.min.js', 0.5, 'Rise player script'),
      m(
        'js_marker',
        String.raw`window\.courseData\s*=|\bvar\s+data\s*=\s*['"][A-Za-z0-9+/=]{100}`,
        0.2,
        'Rise course data in the page',
        {
          searchIn: ['index.html', 'scormcontent/index.html'],
        },
      ),
    ],
    supporting: [m('filename_glob', '**/lib/main.bundle.js', 0.05, 'Rise application bundle')],
  },
  {
    id: 'generic.scorm',
    tool: 'generic_scorm',
    layer: 'manifest',
    specificity: 20,
    baseConfidence: 0.62,
    maxConfidence: 0.8,
    required: [
      m('manifest_xpath', 'imsmanifest.xml::/manifest/metadata/schema=ADL SCORM', 0.6, 'SCORM manifest schema'),
    ],
    supporting: [m('filename_glob', '**/scormdriver/*.js', 0.1, 'SCORM driver scripts')],
  },
] satisfies ToolSignature[]);

export const PACKAGING_TABLE: readonly PackagingRule[] = Object.freeze([
  {
    id: 'pkg.scorm_2004',
    packaging: 'scorm_2004',
    runtimeType: 'scorm',
    specificity: 40,
    baseConfidence: 0.95,
    markers: [
      m('manifest_xpath', 'imsmanifest.xml::/manifest/metadata/schemaversion=2004', 0.9, 'SCORM 2004 schema version'),
    ],
  },
  {
    id: 'pkg.cmi5',
    packaging: 'cmi5',
    runtimeType: 'cmi5',
    specificity: 35,
    baseConfidence: 0.9,
    markers: [m('file_exists', 'cmi5.xml', 0.9, 'cmi5 course structure')],
  },
  {
    id: 'pkg.scorm_12',
    packaging: 'scorm_1.2',
    runtimeType: 'scorm',
    specificity: 30,
    baseConfidence: 0.95,
    markers: [
      m('manifest_xpath', 'imsmanifest.xml::/manifest/metadata/schemaversion=1.2', 0.9, 'SCORM 1.2 schema version'),
    ],
  },
  {
    id: 'pkg.xapi_tincan_manifest',
    packaging: 'xapi',
    runtimeType: 'xapi',
    specificity: 25,
    baseConfidence: 0.9,
    markers: [m('file_exists', 'tincan.xml', 0.9, 'xAPI tincan.xml')],
  },
  {
    id: 'pkg.xapi_runtime_flags',
    packaging: 'xapi',
    runtimeType: 'xapi',
    specificity: 20,
    baseConfidence: 0.85,
    markers: [
      m(
        'js_marker',
        String.raw`tincanVersion["']?\s*:\s*['"]1\.0['"]|tinCanPresent|ADL\.XAPIWrapper|cmi5Present`,
        0.7,
        'xAPI runtime flags',
        {
          searchIn: ['html5/data/js/data.js', 'story.html', 'js/index.js', 'js/lib/xapiwrapper.min.js'],
        },
      ),
    ],
  },
  {
    id: 'pkg.scorm_generic',
    packaging: 'unknown',
    runtimeType: 'scorm',
    specificity: 10,
    baseConfidence: 0.7,
    markers: [m('file_exists', 'imsmanifest.xml', 0.6, 'a manifest')],
  },
  {
    id: 'pkg.none_web',
    packaging: 'none',
    runtimeType: 'web',
    specificity: 5,
    baseConfidence: 0.6,
    markers: [
      m('file_absent', 'imsmanifest.xml', 0.4, 'no manifest'),
      m('file_absent', 'tincan.xml', 0.1, 'no tincan.xml'),
    ],
  },
] satisfies PackagingRule[]);

export const TOOL_LABELS: Record<string, string> = {
  articulate_storyline: 'Articulate Storyline',
  adobe_captivate: 'Adobe Captivate',
  articulate_rise: 'Articulate Rise',
  generic_scorm: 'Generic SCORM package',
  unknown: 'Unknown browser-based application',
};

export const PACKAGING_LABELS: Record<string, string> = {
  'scorm_1.2': 'SCORM 1.2',
  scorm_2004: 'SCORM 2004',
  xapi: 'xAPI',
  cmi5: 'cmi5',
  aicc: 'AICC',
  none: 'web',
  unknown: 'unknown packaging',
};
