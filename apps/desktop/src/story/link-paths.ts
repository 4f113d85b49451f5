// The drawn path of each link between two cards on the map.
import { CARD, PITCH, type CardPlace } from './story-layout';

export interface LinkShape {
  d: string;
  /** Where its small label sits. */
  labelX: number;
  labelY: number;
}

const STUB = 28;

export function linkPath(from: CardPlace, to: CardPlace | undefined, jump: boolean): LinkShape {
  const right = from.x + CARD.width;
  const midY = from.y + CARD.height / 2;
  if (!to) {
    // A missing target: a short stub, downward for jumps.
    if (jump) {
      const x = from.x + CARD.width / 2;
      const y = from.y + CARD.height;
      return { d: `M ${x} ${y} L ${x} ${y + STUB}`, labelX: x + 4, labelY: y + STUB };
    }
    return { d: `M ${right} ${midY} L ${right + STUB} ${midY}`, labelX: right + STUB, labelY: midY - 4 };
  }
  if (to.id === from.id) {
    const d = `M ${right} ${midY - 18} C ${right + 40} ${midY - 40}, ${right + 40} ${midY + 40}, ${right} ${midY + 18}`;
    return { d, labelX: right + 30, labelY: midY };
  }
  const sameRow = from.lane === to.lane && from.y === to.y;
  if (sameRow && to.col === from.col + 1) {
    return { d: `M ${right} ${midY} L ${to.x} ${midY}`, labelX: (right + to.x) / 2, labelY: midY - 6 };
  }
  if (sameRow) {
    const sx = from.x + CARD.width / 2;
    const tx = to.x + CARD.width / 2;
    const top = from.y;
    const lift = Math.min(60, 16 + Math.abs(tx - sx) / 10);
    return {
      d: `M ${sx} ${top} C ${sx} ${top - lift}, ${tx} ${top - lift}, ${tx} ${top}`,
      labelX: (sx + tx) / 2,
      labelY: top - lift * 0.75,
    };
  }
  if (to.y > from.y) {
    const sx = from.x + CARD.width / 2;
    const sy = from.y + CARD.height;
    const tx = to.x + CARD.width / 2;
    const ty = to.y;
    const mid = (sy + ty) / 2;
    return { d: `M ${sx} ${sy} C ${sx} ${mid}, ${tx} ${mid}, ${tx} ${ty}`, labelX: (sx + tx) / 2, labelY: mid };
  }
  // Upwards (a branch wrapping into its next column, or a link back): through the gap between
  // columns beside the source, into the target's near side.
  const half = (PITCH.column - CARD.width) / 2;
  const leftward = to.x < from.x;
  const exitX = leftward ? from.x : right;
  const gapX = leftward ? to.x + CARD.width + half : right + half;
  const enterX = to.x > from.x ? to.x : to.x + CARD.width;
  const ty = to.y + CARD.height / 2;
  const r = 8;
  const up = ty < midY ? -1 : 1;
  const out = Math.sign(gapX - exitX);
  const into = Math.sign(enterX - gapX);
  const d = [
    `M ${exitX} ${midY}`,
    `L ${gapX - out * r} ${midY}`,
    `Q ${gapX} ${midY}, ${gapX} ${midY + up * r}`,
    `L ${gapX} ${ty - up * r}`,
    `Q ${gapX} ${ty}, ${gapX + into * r} ${ty}`,
    `L ${enterX} ${ty}`,
  ].join(' ');
  return { d, labelX: gapX + 4, labelY: (midY + ty) / 2 };
}
