export * from './types';
export * from './errors';
export { hintFor } from './hints';
export { checkBatchData, normalizeOperations, MAX_BATCH_OBJECT_DEPTH } from './batch-data';
export { resolveTarget, walkProperty, widgetPanelsWithPaths, type ResolvedTarget, type PropertyWalk } from './resolve';
export { applyOperation, type ApplyOptions, type OrphanRecord } from './operations';
export { documentProblems, stablePath, problemKey, type DocumentValidator, type ValidationIssue } from './problems';
export { defaultValidator } from './validator';
export { nextAuthoredId, reduceAuthoredIds, collectAuthoredIds } from './authored-ids';
export {
  OperationLog,
  clipText,
  asBatchRejection,
  inverseMetadataOf,
  type OperationLogEntry,
  type OperationLogOptions,
  type HistoryItem,
  type FromJsonlOptions,
} from './log';
export { deepCopy, type JsonValue, type JsonObject } from './json';
export {
  clip,
  round2,
  commitPlan,
  findObject,
  findBaseObject,
  toolSuccess,
  toolRefusal,
  toolText,
  type EditSession,
  type EditPlan,
  type AppliedEdit,
  type ToolSuccess,
  type ToolRefusal,
} from './builders/frame';
export {
  setObjectGeometry,
  setObjectGeometry as set_object_geometry,
  moveObject,
  moveObject as move_object,
  alignObjects,
  alignObjects as align_objects,
  distributeObjects,
  distributeObjects as distribute_objects,
  reorderObject,
  reorderObject as reorder_object,
  planReorder,
  groupObjects,
  ungroupObject,
  deleteObject,
  deleteObject as delete_object,
  planDeleteObject,
  ALIGN_MODES,
} from './builders/geometry';
export * from './project';
export { IdAllocator } from './authored-ids';
export * as slides from './builders/slides';
export {
  configureSlide,
  configureSlide as configure_slide,
  relayObjects,
  MINI_THEME_PRESETS,
} from './builders/slide-config';
export {
  duplicateObject,
  duplicateObject as duplicate_object,
  pasteObjects,
  pasteObjects as paste_objects,
  duplicateSlide,
  duplicateSlide as duplicate_slide,
  duplicateSection,
  duplicateSection as duplicate_section,
  rewriteReferences,
} from './builders/copy';
export {
  addSection as add_section,
  addSlide as add_slide,
  moveSlideTool as move_slide,
  deleteSlide as delete_slide,
  deleteSection as delete_section,
  setSlidesDuration as set_slides_duration,
  setSlideTransition as set_slide_transition,
} from './builders/slides';
export * as text from './builders/text';
export { setTextTool as set_text, formatText as format_text, setHyperlink as set_hyperlink } from './builders/text';
export { reconcileText, formattingLoss, type CourseText, type Paragraph, type Run } from './builders/text-model';
export {
  applyTextStyle as apply_text_style,
  textStyleFromSelection,
  BUILT_IN_TEXT_STYLES,
} from './builders/text-styles';
export { planReplaceText, replaceText as replace_text, findMatches } from './builders/replace';
export { planReplaceFont, replaceFont as replace_font } from './builders/replace-font';
export {
  checkText as check_text,
  planFixTextSlips,
  fixTextSlips as fix_text_slips,
  type SlipFinding,
} from './builders/text-checks';
export { paintFormat, nothingToPaint, formatBlockText } from './builders/format-painter';
export * as captions from './builders/captions';
export * as breakpoints from './builders/breakpoints';
export * as assets from './assets/intake';
export { sanitizeSvg, findSvgRoot } from './assets/svg';
export {
  addText,
  addShape,
  addButton,
  insertImage,
  insertImages,
  insertMedia,
  insertSlideContent,
  insertSlideContent as insert_slide_content,
  SHAPE_KINDS,
} from './builders/creation';
export {
  addText as add_text,
  addShape as add_shape,
  addButton as add_button,
  insertImage as insert_image,
  insertImages as insert_images,
} from './builders/creation';
export {
  insertImageFromBytes,
  insertImagesFromBytes,
  insertMediaFromBytes,
  addHotspotBlockFromBytes,
  StagingStore,
  type ImageBytesInput,
  type ImagesBytesInput,
  type MediaBytesInput,
  type HotspotBlockBytesInput,
} from './builders/from-bytes';
export { placeObject, gridPlacement, aspectFit } from './builders/placement';
export * as theme from './builders/theme';
export {
  setThemeColor as set_theme_color,
  setThemeFonts as set_theme_fonts,
  setDefaultFormatting as set_default_formatting,
  readThemeFile,
  exportThemeFile,
  importThemeFile,
} from './builders/theme';
export * as appearance from './builders/appearance';
export {
  setObjectStyle as set_object_style,
  addMediaBookmark as add_media_bookmark,
  updateMediaBookmark as update_media_bookmark,
  deleteMediaBookmark as delete_media_bookmark,
  setMediaPlayback as set_media_playback,
} from './builders/appearance';
export * as variables from './builders/variables';
export {
  addVariable as add_variable,
  renameVariable as rename_variable,
  setVariableInitialValue as set_variable_initial_value,
  setVariableExposure as set_variable_exposure,
  setInterfaceSettings as set_interface_settings,
  exposeActionGroup as expose_action_group,
  exportVariablesCsv as export_variables_csv,
  importVariablesCsv as import_variables_csv,
  checkVariableNameOps,
  variableNameProblem,
} from './builders/variables';
export { readCsvRows, type CsvRow } from './builders/question-csv';
export * as questions from './builders/questions';
export {
  addQuestion as add_question,
  setQuizPassingScore as set_quiz_passing_score,
  setResultsLayer,
  createQuestionBank as create_question_bank,
  renameQuestionBank as rename_question_bank,
  moveQuestionToBank as move_question_to_bank,
  deleteQuestionBank as delete_question_bank,
  addRandomDrawSlide as add_random_draw_slide,
  QUESTION_TYPES,
} from './builders/questions';
export * as triggers from './builders/triggers';
export {
  addTrigger as add_trigger,
  editTrigger as edit_trigger,
  deleteTrigger as delete_trigger,
  reorderTrigger as reorder_trigger,
  addLayer as add_layer,
  deleteLayer as delete_layer,
  addCuePoint as add_cue_point,
  renameCuePoint as rename_cue_point,
  deleteCuePoint as delete_cue_point,
} from './builders/triggers';
export * as states from './builders/states';
export {
  addObjectState as add_object_state,
  setObjectStateAppearance as set_object_state_appearance,
  renameObjectState as rename_object_state,
  deleteObjectState as delete_object_state,
  setObjectInitialState as set_object_initial_state,
  setFocusOrder as set_focus_order,
  setObjectScriptName as set_object_script_name,
} from './builders/states';
export {
  planTextImport,
  importQuestions as import_questions,
  importQtiQuestions as import_qti_questions,
  readCsvQuestions,
  readLineQuestions,
  type QuestionFileReader,
  type QuestionFileRead,
} from './builders/question-import';
export * as animations from './builders/animations';
export {
  setObjectTiming as set_object_timing,
  setObjectAnimation as set_object_animation,
  setObjectEmphasis as set_object_emphasis,
  setObjectMotionPath as set_object_motion_path,
} from './builders/animations';
export * as courseSettings from './builders/course-settings';
export {
  setPlayerOptions as set_player_options,
  editMenuEntry,
  createMenuFromSlideOrder,
  menuView,
  addResource as add_resource,
  editResource as edit_resource,
  deleteResource as delete_resource,
  addGlossaryTerm as add_glossary_term,
  editGlossaryTerm as edit_glossary_term,
  deleteGlossaryTerm as delete_glossary_term,
  resourcesAndGlossary,
  setTracking as set_tracking,
  setCourseTitle as set_course_title,
  createCourse as create_course,
} from './builders/course-settings';
export {
  applyObjectStyle,
  applyObjectStyle as apply_object_style,
  findQuickStyle,
  builtInQuickStyles,
} from './builders/quick-styles';
export { quickStyleFromSelection } from './builders/quick-styles';
export { withCourseToolDefaults, lineStroke, TEXT_KIND_STYLES } from './builders/course-defaults';
export { applyCourseLook, applyCourseLook as apply_course_look } from './builders/course-look';
export {
  applyTheme,
  applyTheme as apply_theme,
  importTheme,
  linkThemeColors,
  linkThemeColors as link_theme_colors,
  restyleOps,
  withRestyling,
  type RestyleCounts,
} from './builders/theme-restyle';
export {
  setQuestionContent as set_question_content,
  setQuizOptions as set_quiz_options,
} from './builders/questions-edit';
export {
  editSlideNarration as edit_slide_narration,
  removeSlideNarration as remove_slide_narration,
} from './builders/animations';
export { addResultsSlide as add_results_slide } from './builders/results-slide';
export { copyObjectAnimations as copy_object_animations } from './builders/animations';
export {
  switchSlideToBlocks,
  addBlock,
  reorderBlock,
  deleteBlock,
  editBlockContent,
  styleBlock,
  styleBlock as set_block_image_size,
  blockImageSizeLabel,
  BLOCK_IMAGE_SIZES,
  checkBlockUrl,
  BLOCK_TYPES,
} from './builders/blocks';
export { missingAltText, stateReferences, type MissingAltText } from './builders/states';
export {
  setSlideNarration,
  setSlideNarration as set_slide_narration,
  wavSeconds,
  type NarrationInput,
} from './builders/animations';
export { editInState, effectiveLook } from './builders/states';
export { setObjectScrollOverflow, setObjectScrollOverflow as set_object_scroll_overflow } from './builders/inputs';
export {
  addSlider,
  addSlider as add_slider,
  addDial,
  addDial as add_dial,
  addTextEntry,
  addTextEntry as add_text_entry,
  addHotspot,
  addHotspot as add_hotspot,
  addMarker,
  addMarker as add_marker,
  addScrollingPanel,
  addScrollingPanel as add_scrolling_panel,
  derivedVariableName,
  scrollContentHeight,
} from './builders/inputs';
export {
  editInputSettings,
  editInputSettings as edit_input_settings,
  type InputSettingsInput,
} from './builders/inputs';
export {
  addWidgetBlock,
  addHotspotBlock,
  checkWidgetItems,
  defaultWidgetItems,
  WIDGET_FAMILIES,
  type WidgetItem,
  type WidgetBlockInput,
} from './builders/widgets';
export {
  insertWidget,
  insertWidget as insert_widget,
  widgetPalette,
  roleLook,
  type InsertWidgetInput,
  type WidgetRole,
} from './builders/widget-templates';
export { formatObject, setTextBox, setTextBox as set_text_box, type ObjectFormatInput } from './builders/object-format';
export * from './tools';
export * from './queries';
export { changedIds } from './log';
export { problemNeutral } from './problem-neutral';
export * from './triggers';
export * from './export';
