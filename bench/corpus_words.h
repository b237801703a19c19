// Words that the generated corpora's documents are written in: office Chinese and English.
#pragma once

#include <string>
#include <vector>

namespace dedup::bench {

// Each entry is two characters, so in UTF-8 its size() is 6, not 2. Being inline, the vector is
// one object shared by all including sources, built during static initialization, so another
// global's initializer must not rely on it.
inline const std::vector<std::string> kZhWords = {
    "报告", "合同", "会议", "纪要", "季度", "总结", "项目", "计划", "预算", "审计", "财务", "人事",
    "通知", "公司", "部门", "客户", "市场", "销售", "技术", "方案", "研究", "分析", "数据", "系统",
    "管理", "质量", "安全", "培训", "目标", "进度", "风险", "评估", "采购", "设备", "文件", "资料",
    "年度", "工作", "安排", "执行", "结果", "问题", "建议", "改进", "标准", "流程", "服务", "发展"};

// Entries are distinct lower-case ASCII words without spaces, so size() equals the letter count, 4
// to 8.
inline const std::vector<std::string> kEnWords = {
    "report", "budget",  "meeting", "minutes", "quarter",  "review",   "project",  "plan",
    "audit",  "finance", "notice",  "client",  "market",   "sales",    "design",   "study",
    "data",   "system",  "quality", "safety",  "training", "target",   "risk",     "supply",
    "device", "archive", "annual",  "result",  "issue",    "proposal", "standard", "service"};

}  // namespace dedup::bench
