// validateDocument (schema and semantics) on 10, 100 and 1,000 slides against JSON.parse of the same text.
import { validateDocument } from '../../packages/zoz/src/index';
import { generateCourse, timePair } from '../validate-schema/course';

const perSlide: Record<number, number> = {};
for (const n of [10, 100, 1000]) {
  const doc = generateCourse(n);
  const text = JSON.stringify(doc);
  const result = validateDocument(doc);
  if (!result.valid)
    console.error(
      `generated ${n}-slide course is invalid`,
      [...result.schemaErrors, ...result.semanticErrors].slice(0, 3),
    );
  const [parse, validate] = timePair(
    () => JSON.parse(text),
    () => validateDocument(doc),
    n === 1000 ? 9 : 21,
  );
  perSlide[n] = validate / n;
  const target = n === 1000 ? '<=4' : '-';
  console.log(`FIGURE validate_${n}_ms ${validate.toFixed(2)} -`);
  console.log(`FIGURE validate_vs_parse_${n}_ratio ${(validate / parse).toFixed(2)} ${target}`);
}
console.log(`FIGURE per_slide_cost_1000_vs_100_ratio ${(perSlide[1000]! / perSlide[100]!).toFixed(2)} <=1.5`);
