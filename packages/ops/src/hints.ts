// Maps a validation or operation message to the hint shown beside it.

const HINT_RULES: ReadonlyArray<[RegExp, string]> = [
  [
    /editing for .*isn't built yet/i,
    'Try: use set_question_content only on multiple_choice questions, or use add_question to author a new multiple_choice or true_false question.',
  ],
  [/nothing changed/i, 'Try: no edit is needed; read the object with get_object to see what it already has.'],
  [
    /is not in the text of|appears fewer than/i,
    'Try: copy the phrase exactly from get_object (matching is case-sensitive), or pass a selection range.',
  ],
  [/duplicate id/i, 'Try: choose a document-wide unique id and update its references together.'],
  [/asset/i, 'Try: add the asset first or reference an existing asset id.'],
  [/required property/i, 'Try: supply the named required field with the value required by the ZOZ schema.'],
  [
    /unresolved answer key/i,
    'Try: retain the unresolved key with an omission pointing at the question, or supply a sourced answer key.',
  ],
  [
    /reference|does not exist|unknown .*id|not found/i,
    'Try: use an existing ZOZ id or update/remove all referencing fields in the same batch.',
  ],
  [/additional properties/i, 'Try: use a field defined by ZOZ, or preserve source data in vendorExtensions.'],
];

const DEFAULT_HINT = 'Try: correct the value at this pointer to satisfy the ZOZ schema and semantic rules.';

export function hintFor(message: string): string {
  for (const [pattern, hint] of HINT_RULES) if (pattern.test(message)) return hint;
  return DEFAULT_HINT;
}
