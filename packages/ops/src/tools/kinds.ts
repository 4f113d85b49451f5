// Each course tool's name and kind in catalogue definition order, without the tools: the editor's
// access checks and its workspace tool list need only these, not every builder the tools run, so
// its start screen loads the tools when the first one runs.
import type { ToolKind } from './registry';

const group = (kind: ToolKind, names: string) => names.split(/\s+/).map((name) => ({ name, kind }));

export const COURSE_TOOL_KINDS: readonly { readonly name: string; readonly kind: ToolKind }[] = [
  ...group(
    'read',
    'get_outline get_slide get_object find validate check_text history list_assets list_styles get_course_interface export_variables_csv get_player',
  ),
  ...group(
    'write',
    `add_section add_slide move_slide delete_slide delete_section duplicate_slide duplicate_section configure_slide
     set_slides_duration set_slide_transition set_focus_order create_course set_course_title insert_slide_content
     move_object align_objects distribute_objects reorder_object delete_object duplicate_object paste_objects add_shape
     add_button set_object_geometry add_layer delete_layer set_layer_initially_visible add_cue_point rename_cue_point
     delete_cue_point set_object_timing add_trigger edit_trigger delete_trigger reorder_trigger`,
  ),
  ...group('read', 'check_triggers'),
  ...group(
    'write',
    `fix_trigger_finding set_object_initial_state add_object_state set_object_state_appearance rename_object_state
     delete_object_state set_object_script_name set_theme_color apply_theme link_theme_colors set_theme_fonts replace_font
     set_text replace_text fix_text_slips add_text format_text set_text_box set_hyperlink apply_text_style
     set_object_style apply_object_style set_default_formatting apply_course_look set_object_animation
     set_object_emphasis set_object_motion_path copy_object_animations add_media_bookmark update_media_bookmark
     delete_media_bookmark set_media_playback add_variable rename_variable set_variable_initial_value
     set_variable_exposure set_interface_settings expose_action_group import_variables_csv set_tracking
     set_player_options add_resource edit_resource delete_resource add_glossary_term edit_glossary_term
     delete_glossary_term create_question_bank rename_question_bank delete_question_bank add_question import_questions
     set_question_content set_quiz_passing_score set_quiz_options add_results_slide move_question_to_bank
     add_random_draw_slide insert_widget add_scrolling_panel set_object_scroll_overflow add_slider add_dial
     add_text_entry add_hotspot add_marker set_slide_narration edit_slide_narration remove_slide_narration insert_image
     insert_images set_block_image_size import_qti_questions`,
  ),
  ...group('read', 'get_script_kit export_course_data'),
  ...group('write', 'apply_ops undo'),
];

const KIND_BY_NAME = new Map(COURSE_TOOL_KINDS.map((t) => [t.name, t.kind]));

/** The kind of a course tool, as its registered definition gives it; undefined for any other name. */
export function courseToolKind(name: string): ToolKind | undefined {
  return KIND_BY_NAME.get(name);
}
